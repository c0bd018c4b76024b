// The port names a configuration lists, apart from the serial code so that the simulated
// board can read them as the program does through the Core-only library.
#include <QRegularExpression>

#include "platform/serial/port_devices.h"

namespace platform {

PortDeviceNames portDeviceNamesFrom(const QList<std::pair<QString, QString>>& entries) {
    static const QRegularExpression comKey(QStringLiteral("^COM([1-9][0-9]{0,4})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    PortDeviceNames names;
    for (const auto& [key, device] : entries) {
        const QRegularExpressionMatch m = comKey.match(key);
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (n >= 1 && n <= 0xFFFF && !device.isEmpty()) names.insert(n, device);
    }
    return names;
}

}  // namespace platform
