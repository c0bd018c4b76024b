/*
 * Keeps one non-blocking descriptor, -1 when closed, and does its waiting in poll(), so that
 * write() and read() can give up after a time limit and drain() stops once nothing is queued.
 */
#include "tests/firmware/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>

HostLine::~HostLine() { close(); }

void HostLine::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HostLine::open(const QString& path) {
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode turns off echo, line buffering and character translation, so binary frames pass
    // unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(fd_, TCSANOW, &tio);
    return true;
}

bool HostLine::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

QByteArray HostLine::read(int n, int timeoutMs) {
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.size() < n) {
        // The limit covers the whole read: each poll gets only the time still left.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        char buf[256];
        // Asks for no more than is missing, so later bytes stay queued for the next call.
        const ssize_t got = ::read(fd_, buf, std::min<size_t>(sizeof buf, size_t(n - out.size())));
        if (got > 0) out.append(buf, got);
    }
    return out;
}

QByteArray HostLine::drain() {
    QByteArray out;
    char buf[256];
    ssize_t got;
    while ((got = ::read(fd_, buf, sizeof buf)) > 0) out.append(buf, got);
    return out;
}
