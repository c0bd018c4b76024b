#pragma once
// Who has a pseudo-terminal's slave open, as a board sees its DTR line: a real port raises DTR
// when its first holder opens it and drops it when the last one closes it, and an Uno or a Nano
// restarts on the rise. The watch counts the opens and closes of the slave's device file
// (inotify), so the server's own descriptor, opened before the watch, is not counted. POSIX
// (Linux) only; no Qt.

#include <string>

namespace pty {

class OpenWatch {
public:
    // Watches slavePath (/dev/pts/N). Throws std::system_error when inotify refuses.
    explicit OpenWatch(const std::string& slavePath);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Readable (poll) when opens or closes have happened since the last take().
    int fd() const { return fd_; }

    struct Changes {
        int rises = 0;      // times the number of holders went from none to one
        int holders = 0;    // holders now
        bool fell = false;  // the number of holders went down to none at least once
        int events = 0;     // opens and closes read
    };
    // Reads every event waiting, without blocking.
    Changes take();

private:
    int fd_ = -1;
    int holders_ = 0;
};

}  // namespace pty
