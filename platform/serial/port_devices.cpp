/*
 * Finds a port number's device file: a missing or empty name falls back to the default one.
 */
#include "platform/serial/port_devices.h"

#include "platform/serial/serial_device.h"

namespace platform {

QString devicePathFor(int comNumber, const PortDeviceNames& named) {
    if (comNumber < 1) return QString();
    const QString path = named.value(comNumber);
    return path.isEmpty() ? defaultDevicePath(comNumber) : path;
}

}  // namespace platform
