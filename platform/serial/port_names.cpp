// The port names a configuration lists, apart from the serial code so that the simulated
// board can read them as the program does through the Core-only library.
#include "platform/serial/port_devices.h"

namespace platform {

namespace {
// The number of a key "COM" + 1 to 5 digits without a leading 0, in any case; 0 for any other
// key. By hand rather than by a regular expression: a start would load and compile the
// expression engine for this alone.
int comKeyNumber(const QString& key) {
    if (key.size() < 4 || key.size() > 8 ||
        !key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || key[3] == u'0')
        return 0;
    int n = 0;
    for (qsizetype i = 3; i < key.size(); ++i) {
        if (key[i] < u'0' || key[i] > u'9') return 0;
        n = 10 * n + (key[i].unicode() - u'0');
    }
    return n;
}
}  // namespace

PortDeviceNames portDeviceNamesFrom(const QList<std::pair<QString, QString>>& entries) {
    PortDeviceNames names;
    for (const auto& [key, device] : entries) {
        const int n = comKeyNumber(key);
        if (n >= 1 && n <= 0xFFFF && !device.isEmpty()) names.insert(n, device);
    }
    return names;
}

}  // namespace platform
