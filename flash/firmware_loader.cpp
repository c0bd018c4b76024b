#include "flash/firmware_loader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include "platform/serial/device_opening.h"
#include "protocol/wire_protocol.h"

namespace flash {
namespace {

// STK500v1 as the Arduino bootloaders speak it: a command letter, its arguments, then
// CRC_EOP; the reply is INSYNC, the data, OK.
constexpr char kGetSync = 0x30;
constexpr char kEnterProgmode = 0x50;
constexpr char kLeaveProgmode = 0x51;
constexpr char kLoadAddress = 0x55;
constexpr char kProgPage = 0x64;
constexpr char kReadPage = 0x74;
constexpr char kReadSign = 0x75;
constexpr char kEop = 0x20;
constexpr char kInSync = 0x14;
constexpr char kOk = 0x10;
const QByteArray kSyncReply("\x14\x10", 2);
const QByteArray kAtmega328pSignature("\x1E\x95\x0F", 3);

// optiboot blinks for about 0.4 s before it reads the line, then listens for 1 s; ATmegaBOOT
// listens about as long. The first sync waits out the blinking, the later ones are short, so
// that a sync lost on a real board's 3-byte receive buffer is sent again in time.
constexpr int kFirstSyncMs = 800;
constexpr int kSyncRetryMs = 300;
constexpr int kSyncAttempts = 5;
constexpr int kCommandMs = 500;  // a page write takes under 10 ms
// The new program's "R": optiboot starts it 16 ms after leaving, ATmegaBOOT after its 1 s
// wait; the firmware's set-up takes a few ms.
constexpr int kNewProgramMs = 4000;
constexpr int kFirmwareBaud = 115200;

QString hexBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// The firmware's own analog read of channel 0, which any running BJT firmware answers.
QByteArray firmwareQuery() {
    const protocol::Frame frame = protocol::analogRead(0);
    return QByteArray(frame.bytes.data(), frame.size);
}
bool isFirmwareCount(const QByteArray& reply) {
    return reply.size() == protocol::kCountLength && protocol::isCount(reply[0], reply[1]);
}

class Session {
public:
    Session(const QString& path, const BoardKind& board, const ProgressFn& progress)
        : path_(path), board_(board), progress_(progress) {
        // A vanished device (unplugged, or a pty whose server closed it) gives read or
        // resource errors from then on; a timeout later would overwrite the port's error.
        QObject::connect(&port_, &QSerialPort::errorOccurred,
                         [this](QSerialPort::SerialPortError e) {
                             if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError)
                                 lineLost_ = true;
                         });
    }
    ~Session() {
        if (port_.isOpen()) port_.close();
    }

    LoadResult run(const QByteArray& image) {
        total_ = int(image.size());
        report(LoadProgress::Connecting, 0);
        if (!open()) return result_;
        if (!sync()) return result_;
        if (!checkChip()) return result_;
        if (!command(QByteArray(1, kEnterProgmode), 0))
            return fail(LoadError::LostBootloader, lost(QStringLiteral("entering programming")));
        if (!writePages(image)) return result_;
        if (!verifyPages(image)) return result_;
        report(LoadProgress::Starting, total_);
        if (!command(QByteArray(1, kLeaveProgmode), 0))
            return fail(LoadError::LostBootloader, lost(QStringLiteral("leaving programming")));
        if (!newProgramAnswers()) return result_;
        result_.bytes = total_;
        result_.message = QStringLiteral(
                              "loaded and verified %1 bytes on %2; the new program "
                              "answers")
                              .arg(total_)
                              .arg(path_);
        return result_;
    }

private:
    LoadResult fail(LoadError error, const QString& message) {
        result_.error = error;
        result_.message = message;
        return result_;
    }
    QString lost(const QString& what) const {
        return QStringLiteral(
                   "the bootloader on %1 stopped answering while %2: the board was "
                   "unplugged or restarted; load again")
            .arg(path_, what);
    }
    void report(LoadProgress::Phase phase, int done) {
        if (progress_) progress_({phase, done, total_});
    }

    // As the program's own opening refuses a port: looked at before it is opened, since an
    // opening restarts the board, and held exclusively once open.
    bool open() {
        const platform::DeviceOpening opening =
            platform::openBoardDevice(port_, path_, board_.baud);
        switch (opening.failure) {
            case platform::OpeningFailure::None:
                break;
            case platform::OpeningFailure::NoSuchDevice:
                fail(LoadError::NoSuchPort,
                     QStringLiteral("no port %1: no such device (is the board plugged in?)")
                         .arg(path_));
                return false;
            case platform::OpeningFailure::NotSerial:
                fail(LoadError::PortUnusable, opening.why);
                return false;
            case platform::OpeningFailure::Denied:
                fail(LoadError::PortDenied, QStringLiteral("this user may not use %1 (on Debian, "
                                                           "join the group dialout)")
                                                .arg(path_));
                return false;
            case platform::OpeningFailure::Busy:
                fail(LoadError::PortBusy, busyMessage());
                return false;
            case platform::OpeningFailure::Vanished:
            case platform::OpeningFailure::CannotOpen:
                fail(LoadError::PortUnusable,
                     QStringLiteral("cannot open %1: %2").arg(path_, opening.why));
                return false;
            case platform::OpeningFailure::LineSetting:
                fail(LoadError::PortUnusable,
                     QStringLiteral("cannot set up %1: %2").arg(path_, opening.why));
                return false;
        }
        // The restart: DTR (and RTS, for boards wired to it) low, then high again, pulls the
        // chip's RESET through its capacitor. A pseudo-terminal has no modem lines and the
        // opening itself restarts a board; either way the bootloader starts now.
        port_.setDataTerminalReady(false);
        port_.setRequestToSend(false);
        QThread::msleep(100);
        port_.setDataTerminalReady(true);
        port_.setRequestToSend(true);
        port_.clearError();
        QThread::msleep(50);
        heard_ += takeAll();
        return true;
    }
    QString busyMessage() const {
        return QStringLiteral("%1 is held by another program: close the port there first")
            .arg(path_);
    }
    bool setSpeed(int baud) { return port_.setBaudRate(baud); }

    QByteArray takeAll() {
        port_.waitForReadyRead(0);
        return port_.readAll();
    }
    // Reads until `n` bytes have come or `ms` have passed.
    QByteArray read(int n, int ms) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n) {
            got += port_.read(n - got.size());
            if (got.size() >= n) break;
            const qint64 left = ms - t.elapsed();
            if (left <= 0) break;
            port_.waitForReadyRead(int(left));
            if (!port_.isOpen() || boardGone()) break;
        }
        return got;
    }
    // Reads until the bytes end with `tail` or `ms` have passed; returns all it read.
    QByteArray readUntil(const QByteArray& tail, int ms) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (!got.endsWith(tail)) {
            const qint64 left = ms - t.elapsed();
            if (left <= 0) break;
            if (port_.bytesAvailable() == 0) port_.waitForReadyRead(int(left));
            got += port_.read(1);
            if (port_.bytesAvailable() == 0 && boardGone()) break;
        }
        return got;
    }
    // The device has gone away under the open port: nothing more will come.
    bool boardGone() const { return lineLost_ || !QFileInfo::exists(path_); }
    bool send(const QByteArray& bytes) {
        if (port_.write(bytes) != bytes.size()) return false;
        return port_.waitForBytesWritten(kCommandMs) || port_.bytesToWrite() == 0;
    }
    // One command with its CRC_EOP; true when INSYNC, `replyBytes` of data and OK came back.
    bool command(const QByteArray& body, int replyBytes, QByteArray* data = nullptr) {
        if (!send(body + kEop)) return false;
        const QByteArray reply = read(replyBytes + 2, kCommandMs);
        if (reply.size() != replyBytes + 2 || reply.front() != kInSync || reply.back() != kOk)
            return false;
        if (data) *data = reply.mid(1, replyBytes);
        return true;
    }

    bool sync() {
        for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
            heard_ += takeAll();
            if (!send(QByteArray(1, kGetSync) + kEop)) break;
            const QByteArray got =
                readUntil(kSyncReply, attempt == 0 ? kFirstSyncMs : kSyncRetryMs);
            if (got.endsWith(kSyncReply)) {
                // Replies to earlier syncs may still be on their way: one more on a quiet line.
                QThread::msleep(20);
                takeAll();
                if (command(QByteArray(1, kGetSync), 0)) return true;
                continue;
            }
            heard_ += got;
            // Our firmware says its ready byte once it has started: no bootloader is coming.
            if (heard_.contains(protocol::kReadyByte)) break;
        }
        heard_ += takeAll();
        classifySilence();
        return false;
    }
    // Why no bootloader answered, from what the board sent meanwhile and from whether it
    // answers the firmware's own analog read.
    void classifySilence() {
        const QString none = QStringLiteral("no bootloader answers on %1: ").arg(path_);
        send(firmwareQuery());
        const QByteArray count = read(protocol::kCountLength, kSyncRetryMs);
        const bool firmware = isFirmwareCount(count);
        if (firmware || heard_ == QByteArray(1, protocol::kReadyByte)) {
            fail(LoadError::FirmwareAnswer,
                 none + QStringLiteral("the board runs the BJT firmware (it %1) and no "
                                       "bootloader came before it: the board has none, or its "
                                       "reset on opening is disabled (then press its reset "
                                       "button as loading starts)")
                            .arg(heard_.contains(protocol::kReadyByte)
                                     ? QStringLiteral("said \"R\"")
                                     : QStringLiteral("answered \"A0\"")));
        } else if (heard_.isEmpty() && count.isEmpty()) {
            fail(LoadError::NoAnswer,
                 none + QStringLiteral("nothing came back (no board on this port, or a board "
                                       "without a bootloader)"));
        } else {
            fail(LoadError::ForeignAnswer,
                 none + QStringLiteral("it sent %1 that no bootloader sends (another device or "
                                       "program behind this port, or a bootloader at another "
                                       "speed than %2)")
                            .arg(hexBytes((heard_ + count).left(16)))
                            .arg(board_.baud));
        }
    }

    bool checkChip() {
        QByteArray signature;
        if (!command(QByteArray(1, kReadSign), 3, &signature)) {
            fail(LoadError::LostBootloader, lost(QStringLiteral("reading the chip's signature")));
            return false;
        }
        if (signature != kAtmega328pSignature) {
            fail(LoadError::WrongChip,
                 QStringLiteral("the bootloader on %1 reports the chip %2, "
                                "not an ATmega328P (%3)")
                     .arg(path_, hexBytes(signature), hexBytes(kAtmega328pSignature)));
            return false;
        }
        return true;
    }

    // The bootloaders take word addresses.
    bool loadAddress(int byteAddress) {
        const int word = byteAddress / 2;
        QByteArray body(1, kLoadAddress);
        body += char(word & 0xFF);
        body += char(word >> 8);
        return command(body, 0);
    }
    static QByteArray pageHeader(char letter, int length) {
        QByteArray header(1, letter);
        header += char(length >> 8);
        header += char(length & 0xFF);
        header += 'F';
        return header;
    }

    bool writePages(const QByteArray& image) {
        for (int at = 0; at < total_; at += kPageBytes) {
            report(LoadProgress::Writing, at);
            // A page is written whole: the image's tail is padded as erased flash.
            QByteArray page = image.mid(at, kPageBytes);
            page.append(QByteArray(kPageBytes - int(page.size()), '\xFF'));
            if (!loadAddress(at) || !command(pageHeader(kProgPage, kPageBytes) + page, 0)) {
                fail(LoadError::LostBootloader,
                     lost(QStringLiteral("writing at 0x%1").arg(at, 4, 16, QChar('0'))));
                return false;
            }
        }
        report(LoadProgress::Writing, total_);
        return true;
    }

    bool verifyPages(const QByteArray& image) {
        for (int at = 0; at < total_; at += kPageBytes) {
            report(LoadProgress::Verifying, at);
            const QByteArray want = image.mid(at, kPageBytes);
            QByteArray page;
            if (!loadAddress(at) ||
                !command(pageHeader(kReadPage, kPageBytes), kPageBytes, &page)) {
                fail(LoadError::LostBootloader,
                     lost(QStringLiteral("reading back at 0x%1").arg(at, 4, 16, QChar('0'))));
                return false;
            }
            for (int i = 0; i < want.size(); ++i) {
                if (page[i] == want[i]) continue;
                fail(LoadError::VerifyMismatch,
                     QStringLiteral("verify failed on %1: the flash at 0x%2 holds %3 where the "
                                    "image has %4; the board's program is damaged: load it "
                                    "again")
                         .arg(path_)
                         .arg(at + i, 4, 16, QChar('0'))
                         .arg(hexBytes(page.mid(i, 1)), hexBytes(want.mid(i, 1))));
                return false;
            }
        }
        report(LoadProgress::Verifying, total_);
        return true;
    }

    // The bootloader has started the new program: it must say "R" and answer an analog read.
    bool newProgramAnswers() {
        if (board_.baud != kFirmwareBaud) setSpeed(kFirmwareBaud);
        const QByteArray said = readUntil(QByteArray(1, protocol::kReadyByte), kNewProgramMs);
        const bool ready = said.endsWith(protocol::kReadyByte);
        if (!ready && boardGone()) return lostWhileStarting();
        if (!ready) {
            fail(LoadError::NoNewProgram,
                 QStringLiteral("written and verified on %1, but the new program did not start: "
                                "no \"R\" within %2 s")
                     .arg(path_)
                     .arg(kNewProgramMs / 1000));
            return false;
        }
        send(firmwareQuery());
        const QByteArray count = read(protocol::kCountLength, kCommandMs);
        if (!isFirmwareCount(count) && boardGone()) return lostWhileStarting();
        if (!isFirmwareCount(count)) {
            fail(LoadError::NoNewProgram,
                 QStringLiteral("written and verified on %1; the new program said \"R\" but "
                                "does not answer \"A0\" (it sent %2)")
                     .arg(path_, count.isEmpty() ? QStringLiteral("nothing") : hexBytes(count)));
            return false;
        }
        return true;
    }

    // Not the image's fault: the board was unplugged (or its port closed) as it restarted into
    // the new program.
    bool lostWhileStarting() {
        fail(LoadError::LostBoard,
             QStringLiteral("written and verified on %1, then the board went away while the new "
                            "program started (unplugged?): plug it in again and see whether it "
                            "answers")
                 .arg(path_));
        return false;
    }

    const QString path_;
    const BoardKind board_;
    const ProgressFn& progress_;
    QSerialPort port_;
    QByteArray heard_;  // what the board sent before any bootloader answered
    bool lineLost_ = false;
    LoadResult result_;
    int total_ = 0;
};

}  // namespace

LoadResult loadFirmware(const QString& devicePath, const QByteArray& image, const BoardKind& board,
                        const ProgressFn& progress) {
    Session session(devicePath, board, progress);
    return session.run(image);
}

}  // namespace flash
