/*
 * Turns inotify's opens and closes of one device file into a holder count that starts at zero with
 * the watch and carries over from one take() to the next.
 */
#include "pty/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pty {

OpenWatch::OpenWatch(const std::string& slavePath) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (::inotify_add_watch(fd_, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category(), "inotify_add_watch " + slavePath);
    }
}

OpenWatch::~OpenWatch() { ::close(fd_); }

OpenWatch::Changes OpenWatch::take() {
    Changes c;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & (IN_OPEN | IN_CLOSE)) ++c.events;
            if (e->mask & IN_OPEN) {
                // A close and a reopening read in one batch, starting from one holder, give fell,
                // one rise and holders 1.
                if (holders_++ == 0) ++c.rises;
            } else if ((e->mask & IN_CLOSE) && holders_ > 0) {
                // A close with no counted open, as from a descriptor older than the watch, must
                // not take the count below zero.
                if (--holders_ == 0) c.fell = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    c.holders = holders_;
    return c;
}

}  // namespace pty
