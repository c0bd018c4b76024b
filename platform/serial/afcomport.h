#pragma once
// The serial port component: one QSerialPort in the GUI thread, run at 115200 8N1 without flow
// control, DTR and RTS raised where the device has them, every byte passing unchanged, a
// 4096-byte receive queue and a 2048-byte send queue. Its errors are EAfComPortError with the
// message "<text> - <component name> ". It closes the device in its destructor and at the
// first read, write or resource error (a vanished device); a command waiting then gets no
// reply.

#include <QObject>
#include <QSerialPort>
#include <cstdint>

#include "platform/serial/port_devices.h"

namespace platform {

class AfComPort : public QObject {
    Q_OBJECT
public:
    static constexpr int InBufSize = 4096;
    static constexpr int OutBufSize = 2048;

    explicit AfComPort(QObject* parent = nullptr);
    ~AfComPort() override;

    uint16_t ComNumber() const { return comNumber_; }
    // The same number does nothing; another one while open closes the port, stores the
    // number and opens it again (a failure reaches the caller with the port closed).
    void setComNumber(uint16_t n);

    // Opens COMn for exclusive use with a busy cursor; nothing when already open. Raises
    // "Invalid port number (COM%d)" when n is 0 or has no device, "Can't open device COM%d"
    // when the device refuses or another program holds it (probeDevice), "Can't open device
    // COM%d (<path> is not a serial device)" when the path names a file, a folder or a device
    // that is no terminal (notASerialDevice), and the port's own
    // error text when a line setting fails. The port stays closed on every failure.
    void OpenPort();
    // Discards pending input and output and closes; never fails.
    void ClosePort();
    bool IsOpen() const { return port_.isOpen(); }

    // Throws away every received byte not yet read; nothing while closed.
    void DiscardReceived();
    // Queues all bytes and returns without waiting; raises "Write data error [requested: %d,
    // free: %d]" when closed (free 0) or when the send queue lacks room.
    void SendText(const QByteArray& bytes);
    // Received bytes waiting to be read; 0 while closed.
    int ReceivedCount() const;
    // Takes in what the device has received by now, without waiting and without the event
    // loop, so that a reply completing at the last moment of a wait still counts.
    void TakeInPending();
    // Moves the first n waiting bytes into buffer; raises "Read data error" when fewer wait.
    void ReadBytes(char* buffer, int n);

    // The device path of the open port (for diagnostics), empty while closed.
    QString DevicePath() const { return IsOpen() ? port_.portName() : QString(); }

    // The device files that port numbers name in place of the default ones; the next opening
    // uses them.
    void setDeviceNames(const PortDeviceNames& names) { deviceNames_ = names; }
    // The device file of COMn, empty when n names none.
    QString DevicePathFor(int n) const { return devicePathFor(n, deviceNames_); }

signals:
    // Emitted by every successful opening (OpenPort or a move to another number). What the
    // device sent from that moment on is kept for the first read: an opening restarts many
    // boards, and they say so.
    void Opened();
    // Emitted by every closing of an open port, the one that a line error makes included;
    // not by the destructor's.
    void Closed();
    // Emitted after Closed() when a read, write or resource error closed the port: the device
    // has most likely vanished (unplugged).
    void Lost();

private:
    [[noreturn]] void raise(const QString& text) const;
    void onError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    uint16_t comNumber_ = 0;
    bool closing_ = false;
    PortDeviceNames deviceNames_;
};

}  // namespace platform
