#pragma once
// Ports are numbered COM1 to COM16 in the chooser. Each number names a device file: a default
// one (serial_device.h), or one that the program names for it (COM3=/dev/serial/by-id/...),
// which may also give a number beyond 16 a device.

#include <QList>
#include <QMap>
#include <QString>
#include <utility>

namespace platform {

// The number of ports that the chooser lists and that have a default device.
constexpr int kMaxComPorts = 16;

// Device files named for port numbers, in place of the default ones.
using PortDeviceNames = QMap<int, QString>;

// The device file of COMn: the one named for n, else the default one; empty when n names none.
QString devicePathFor(int comNumber, const PortDeviceNames& named);

// The device files that entries as a configuration lists them name ("COM3" and
// "/dev/serial/by-id/..."); keys in any case, numbers 1..65535 without a leading 0, other keys
// and empty devices left out. Which file and section hold them is the program's business.
PortDeviceNames portDeviceNamesFrom(const QList<std::pair<QString, QString>>& entries);

}  // namespace platform
