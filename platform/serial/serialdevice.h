#pragma once
// What differs between operating systems in reaching a serial device: its default name for a
// port number, probing it for the port chooser, and holding it exclusively.

#include <QString>

namespace platform {

enum class PortState { Absent, Free, Busy };

// The device that port COMn names unless the configuration file's "Ports" section says
// otherwise: COM1..COM8 are /dev/ttyACM0..7, COM9..COM16 /dev/ttyUSB0..7.
QString defaultDevicePath(int comNumber);

// Tries to open the device for exclusive reading and writing and closes it at once.
PortState probeDevice(const QString& path);

// Takes an advisory exclusive lock on an open descriptor; false when another holder has it.
bool lockExclusive(int fd);

}  // namespace platform
