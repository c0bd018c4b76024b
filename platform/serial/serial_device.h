#pragma once
// What differs between operating systems in reaching a serial device: its default name for a
// port number, probing it for the port chooser, and holding it exclusively.

#include <QString>
#include <QStringList>

namespace platform {

enum class PortState { Absent, Free, Busy };

// The device that port COMn names unless the program names another: the first half of the
// numbers are /dev/ttyACM0.., the second half /dev/ttyUSB0.. (COM1..COM8 and COM9..COM16).
QString defaultDevicePath(int comNumber);

// A look at a device before it is opened for use, through a plain descriptor of its own that
// stays open while the check lives, so that the line is not hung up between the look and the
// opening. Another program holds the device when it has set it for exclusive use (TIOCEXCL,
// which root passes), holds an flock on it (which a second name of the device passes), or a
// serial lock file (LCK..<name>, the UUCP convention: the PID in ASCII or as 4 binary bytes)
// names a process that is alive; a lock of a process that has ended does not count.
class DeviceCheck {
public:
    explicit DeviceCheck(const QString& path);
    ~DeviceCheck();
    DeviceCheck(const DeviceCheck&) = delete;
    DeviceCheck& operator=(const DeviceCheck&) = delete;

    // Absent: no such device. Busy: the opening was refused (access denied, held
    // exclusively) or another program holds it. Free: none of these.
    PortState state() const { return state_; }

private:
    int fd_ = -1;
    PortState state_ = PortState::Absent;
};

// The state of a device for the port chooser: a DeviceCheck, closed at once.
PortState probeDevice(const QString& path);

// Takes an advisory exclusive lock on an open descriptor; false when another holder has it.
bool lockExclusive(int fd);

// The folders searched for serial lock files: /var/lock and /run/lock, or those a test names
// (an empty list restores the standard ones).
void setSerialLockFoldersForTests(const QStringList& folders);

}  // namespace platform
