#include "platform/serial/device_opening.h"

#include <QFileInfo>

#include "platform/serial/serial_device.h"

namespace platform {
namespace {

DeviceOpening failed(QSerialPort& port, OpeningFailure failure, const QString& why = {}) {
    if (port.isOpen()) port.close();
    port.clearError();
    return {failure, why};
}

}  // namespace

DeviceOpening openBoardDevice(QSerialPort& port, const QString& path, qint32 baud) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return failed(port, OpeningFailure::NoSuchDevice);
    // The configuration may name any file for a port: say what it is when it cannot be one.
    const QString notSerial = notASerialDevice(path);
    if (!notSerial.isEmpty()) return failed(port, OpeningFailure::NotSerial, notSerial);
    if (!info.isReadable() || !info.isWritable()) return failed(port, OpeningFailure::Denied);
    // Looked at without an opening, before Qt's, which is the only one. Root passes another
    // holder's exclusive flag, and Qt's lock check may take a stale lock file for a live one.
    if (probeDevice(path) == PortState::Busy) return failed(port, OpeningFailure::Busy);
    // Qt puts "/dev/" before a relative name.
    port.setPortName(info.absoluteFilePath());
    if (!port.open(QIODevice::ReadWrite)) {
        switch (port.error()) {
            case QSerialPort::DeviceNotFoundError:
                return failed(port, OpeningFailure::Vanished, port.errorString());
            case QSerialPort::PermissionError:
                return failed(port, OpeningFailure::Busy);
            default:
                return failed(port, OpeningFailure::CannotOpen, port.errorString());
        }
    }
    if (!lockExclusive(int(port.handle()))) return failed(port, OpeningFailure::Busy);
    const bool lineSet = port.setBaudRate(baud) && port.setDataBits(QSerialPort::Data8) &&
                         port.setParity(QSerialPort::NoParity) &&
                         port.setStopBits(QSerialPort::OneStop) &&
                         port.setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet) return failed(port, OpeningFailure::LineSetting, port.errorString());
    // A pseudo-terminal has no modem lines: that is no reason to fail.
    port.setDataTerminalReady(true);
    port.setRequestToSend(true);
    port.clearError();
    return {};
}

}  // namespace platform
