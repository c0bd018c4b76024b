#pragma once
// The one way a board's device is opened, by the serial component and by the firmware loader
// alike: looked at before it is opened, since each opening restarts an Uno or a Nano, opened
// once, held exclusively, and set to 8N1 without flow control at the speed asked for, with DTR
// and RTS raised where the device has them.

#include <QSerialPort>
#include <QString>

namespace platform {

enum class OpeningFailure {
    None,
    NoSuchDevice,  // no file at the path
    NotSerial,     // a file, a folder or a device that is no terminal (`why` says which)
    Denied,        // this user may not read and write it
    Busy,          // another program holds it (probeDevice, the opening or the lock says so)
    Vanished,      // it went away between the look and the opening
    CannotOpen,    // the opening failed otherwise (`why` holds the port's error text)
    LineSetting,   // a line setting failed (`why` holds the port's error text)
};

struct DeviceOpening {
    OpeningFailure failure = OpeningFailure::None;
    QString why;
    bool ok() const { return failure == OpeningFailure::None; }
};

// Opens the device at `path` (a relative one from the working folder) on `port`, which must be
// closed. On every failure the port is closed again and its error cleared.
DeviceOpening openBoardDevice(QSerialPort& port, const QString& path, qint32 baud);

}  // namespace platform
