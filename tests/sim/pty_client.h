// A plain POSIX client of a serial line for the simulated board's tests: opens the path raw,
// writes frames and collects what comes back within a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <string>

class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) {
            termios tio;
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
            // The board says "R" when the line is opened while nobody held it; what follows
            // is the answer to what the test sends.
            ready_ = read(1, 2000, 0);
        }
    }
    ~PtyClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes) {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `want` bytes have come or `timeoutMs` has passed, then keeps listening for
    // `quietMs` more so that surplus bytes show too. Stops early on a hang-up.
    QByteArray read(int want, int timeoutMs = 2000, int quietMs = 60) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        bool quietPhase = want <= 0;
        qint64 quietFrom = 0;
        for (;;) {
            const qint64 left =
                quietPhase ? quietMs - (t.elapsed() - quietFrom) : timeoutMs - t.elapsed();
            if (left <= 0) {
                if (quietPhase) return got;
                quietPhase = true;
                quietFrom = t.elapsed();
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                hungUp_ = true;
                return got;
            }
            got.append(buf, int(n));
            if (!quietPhase && got.size() >= want) {
                quietPhase = true;
                quietFrom = t.elapsed();
            }
        }
    }

    QByteArray exchange(const QByteArray& frame, int want, int quietMs = 60) {
        return send(frame) ? read(want, 2000, quietMs) : QByteArray("<write failed>");
    }

    // True once a read has seen the line go away (end of file or an error such as EIO).
    bool hungUp() const { return hungUp_; }
    // What the board said when this client opened the line: "R", or nothing when another
    // client held the line already.
    const QByteArray& ready() const { return ready_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
    QByteArray ready_;
};
