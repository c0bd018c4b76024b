#pragma once
// Counts the openings of a device file (each one restarts an Uno or a Nano), however short and
// by whatever descriptor; a look at the file without opening it does not count. Give it the
// device itself (a symbolic link's target): inotify watches the node it is given.

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QString>

class OpeningCount {
public:
    explicit OpeningCount(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Closings are watched too, though not counted: the kernel merges an event into an
        // identical one still unread, so openings one after another would count as one.
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpeningCount() { ::close(fd_); }
    OpeningCount(const OpeningCount&) = delete;
    OpeningCount& operator=(const OpeningCount&) = delete;

    bool isValid() const { return fd_ >= 0; }
    // The openings since the count was made.
    int take() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_OPEN) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};
