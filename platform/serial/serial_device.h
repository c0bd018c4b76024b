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

// The state of a device for the port chooser and for a check before an opening, found without
// opening it (an opening restarts an Uno or a Nano). Absent: no such file. Busy: this user
// may not read and write it; or another program holds it: a serial lock file (LCK..<name>,
// the UUCP convention: the PID in ASCII or as 4 binary bytes) names a process that is alive
// (a lock of a process that has ended does not count), an advisory lock (flock) is on the
// node, or another process has it open, as far as /proc lets this user see (a pseudo-
// terminal's own server excepted). This program's own open port is busy through its locks.
// Free: none of these.
PortState probeDevice(const QString& path);

// Why the file at path cannot be a serial line, looked at without opening it: "<path> is a
// regular file, not a serial device", "... is a folder, ...", "<path> is not a serial device"
// for a device that is no terminal (/dev/null). Empty for a terminal device, a missing file,
// and when the system's list of terminal devices cannot be read.
QString notASerialDevice(const QString& path);

// Takes an advisory exclusive lock on an open descriptor; false when another holder has it.
bool lockExclusive(int fd);

// The folders searched for serial lock files: /var/lock and /run/lock, or those a test names
// (an empty list restores the standard ones).
void setSerialLockFoldersForTests(const QStringList& folders);

}  // namespace platform
