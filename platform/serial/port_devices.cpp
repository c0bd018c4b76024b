#include "platform/serial/port_devices.h"

#include <QRegularExpression>

#include "platform/serial/serial_device.h"

namespace platform {

QString devicePathFor(int comNumber, const PortDeviceNames& named) {
    if (comNumber < 1) return QString();
    const QString path = named.value(comNumber);
    return path.isEmpty() ? defaultDevicePath(comNumber) : path;
}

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
