/*
 * Makes a raw pseudo-terminal, closes it, and places or removes the link to it. Failures of
 * openpty, symlink and rename are thrown by fail(), which reads errno, so a cleanup call before it
 * has to put errno back.
 */
#include "pty/raw_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace pty {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

RawPty openRawPty(bool nonBlockingMaster) {
    RawPty p;
    char name[PATH_MAX] = {};
    if (::openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0) fail("openpty");
    p.slavePath = name;
    // Without raw mode the line discipline would echo the client's bytes back to it and
    // mangle CR/LF and zero bytes.
    termios tio{};
    ::tcgetattr(p.slave, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ::tcsetattr(p.slave, TCSANOW, &tio);
    ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    // F_SETFL replaces the status flags as a whole, so O_NONBLOCK is added to those already set.
    if (nonBlockingMaster) ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return p;
}

void closeRawPty(RawPty& p) {
    if (p.master >= 0) ::close(p.master);
    if (p.slave >= 0) ::close(p.slave);
    // At -1 a second call closes nothing.
    p.master = p.slave = -1;
}

void linkAtomically(const std::string& target, const std::string& linkPath) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link is replaced like any other.
    if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        errno = EEXIST;
        fail(linkPath + " exists and is not a symbolic link");
    }
    // The process id keeps two servers' temporary names apart; the same directory keeps the rename
    // within one filesystem.
    const std::string tmp = linkPath + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0) fail("cannot create link " + linkPath);
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        fail("cannot create link " + linkPath);
    }
}

void unlinkIfPointsTo(const std::string& linkPath, const std::string& target) {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so its result bounds the string; -1 (no path, or no link
    // there) removes nothing.
    const ssize_t n = ::readlink(linkPath.c_str(), buf, sizeof buf - 1);
    if (n >= 0 && std::string(buf, size_t(n)) == target) ::unlink(linkPath.c_str());
}

}  // namespace pty
