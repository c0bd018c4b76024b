/*
 * Drives one QSerialPort through opening, traffic and closing. Opening is left to
 * openBoardDevice(), whose failures become exceptions here; sending and reading check the room or
 * the bytes waiting first and raise rather than do part of the work. Closing by a caller, by a
 * change of number or by a line error goes through ClosePort(), and closing_ keeps errors reported
 * during it from starting a second one.
 */
#include "platform/serial/afcomport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/serial/device_opening.h"
#include "platform/serial/port_devices.h"

namespace {
Q_LOGGING_CATEGORY(lcSerial, "bjt.serial", QtWarningMsg)
}  // namespace

namespace platform {
namespace {

// Shows the busy pointer while a port is set up.
class BusyCursor {
public:
    // A program without a QGuiApplication has no pointer to change; active_ remembers that, so
    // that the destructor restores only an override made here. Being a destructor, it also runs
    // when OpenPort() raises.
    BusyCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            active_ = true;
        }
    }
    ~BusyCursor() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_ = false;
};

}  // namespace

AfComPort::AfComPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &AfComPort::onError);
}

AfComPort::~AfComPort() {
    // Whoever listens may be half destroyed with this port's owner.
    blockSignals(true);
    ClosePort();
}

void AfComPort::raise(const QString& text) const {
    throw EAfComPortError(Format("%s - %s ", text, objectName()));
}

void AfComPort::setComNumber(uint16_t n) {
    if (n == comNumber_) return;
    if (!IsOpen()) {
        comNumber_ = n;
        return;
    }
    // The old port is closed before the number changes, so listeners to Closed() still read the
    // old number. When the opening then raises, the new number stays stored.
    ClosePort();
    comNumber_ = n;
    OpenPort();
}

void AfComPort::OpenPort() {
    if (IsOpen()) return;
    BusyCursor busy;
    const QString path = DevicePathFor(comNumber_);
    if (comNumber_ == 0) raise(Format("Invalid port number (COM%d)", int(comNumber_)));
    const DeviceOpening opening = openBoardDevice(port_, path, QSerialPort::Baud115200);
    // raise() does not return, so the failing cases need no break. openBoardDevice() has closed
    // the port again by then, and Opened() is not emitted.
    switch (opening.failure) {
        case OpeningFailure::None:
            break;
        case OpeningFailure::NoSuchDevice:
        case OpeningFailure::Vanished:
            raise(Format("Invalid port number (COM%d)", int(comNumber_)));
        case OpeningFailure::NotSerial:
            raise(Format("Can't open device COM%d (%s)", int(comNumber_), opening.why));
        case OpeningFailure::Denied:
        case OpeningFailure::Busy:
        case OpeningFailure::CannotOpen:
            raise(Format("Can't open device COM%d", int(comNumber_)));
        case OpeningFailure::LineSetting:
            raise(opening.why);
    }
    port_.setReadBufferSize(InBufSize);
    // Received bytes stay: the device's buffers are fresh at an opening, and a board that the
    // opening restarted announces itself at once.
    port_.clear(QSerialPort::Output);
    qCDebug(lcSerial) << "opened COM" << comNumber_ << "at" << port_.portName();
    // Comes last, when the line is set and the output cleared, so that a listener may send at
    // once.
    emit Opened();
}

void AfComPort::ClosePort() {
    if (!IsOpen() || closing_) return;
    // Clearing or closing a vanished device can report an error itself; with closing_ set,
    // onError() ignores it, and Closed() is emitted once.
    closing_ = true;
    port_.clear(QSerialPort::AllDirections);
    port_.close();
    port_.clearError();
    closing_ = false;
    qCDebug(lcSerial) << "closed COM" << comNumber_;
    emit Closed();
}

void AfComPort::onError(QSerialPort::SerialPortError error) {
    // A vanished device reports read errors without end and stays open: close at the first.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
        error == QSerialPort::WriteError) {
        // Other errors, such as the timeout that TakeInPending() provokes, do not get here and
        // leave the port open.
        if (!IsOpen() || closing_) return;
        qCDebug(lcSerial) << "line error" << error << "- closing";
        ClosePort();
        emit Lost();
    }
}

void AfComPort::DiscardReceived() {
    if (IsOpen()) port_.clear(QSerialPort::Input);
}

void AfComPort::SendText(const QByteArray& bytes) {
    const int requested = static_cast<int>(bytes.size());
    if (!IsOpen()) raise(Format("Write data error [requested: %d, free: %d]", requested, 0));
    // Counts what Qt still holds unsent: with 2000 bytes pending 48 are free, so a text of 49 is
    // refused whole and nothing of it is queued.
    const int free = OutBufSize - static_cast<int>(port_.bytesToWrite());
    if (requested > free)
        raise(Format("Write data error [requested: %d, free: %d]", requested, free));
    if (bytes.isEmpty()) return;
    qCDebug(lcSerial) << "send" << bytes.toHex(' ');
    port_.write(bytes);
    port_.flush();  // write() only buffers
}

int AfComPort::ReceivedCount() const {
    return IsOpen() ? static_cast<int>(port_.bytesAvailable()) : 0;
}

void AfComPort::TakeInPending() {
    if (!IsOpen()) return;
    // With a wait of 0, finding nothing new counts as a timeout; it is cleared so that it does not
    // stand as the port's error.
    if (!port_.waitForReadyRead(0) && port_.error() == QSerialPort::TimeoutError)
        port_.clearError();
}

void AfComPort::ReadBytes(char* buffer, int n) {
    // The count is checked before the read, so when too few bytes wait they stay queued for a
    // later call. While closed the count is 0, and any n above 0 raises.
    if (n < 0 || ReceivedCount() < n || port_.read(buffer, n) != n)
        raise(QStringLiteral("Read data error"));
    qCDebug(lcSerial) << "read" << QByteArray(buffer, n).toHex(' ');
}

}  // namespace platform
