#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "serialdevice.h"

namespace platform {

QString defaultDevicePath(int comNumber) {
    if (comNumber >= 1 && comNumber <= 8) return QStringLiteral("/dev/ttyACM%1").arg(comNumber - 1);
    if (comNumber >= 9 && comNumber <= 16)
        return QStringLiteral("/dev/ttyUSB%1").arg(comNumber - 9);
    return QString();
}

PortState probeDevice(const QString& path) {
    if (path.isEmpty()) return PortState::Absent;
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO || errno == ENOTDIR)
            return PortState::Absent;
        return PortState::Busy;  // held exclusively (EBUSY), access denied, ...
    }
    // Root passes TIOCEXCL, and a second name for the device passes the lock file: the
    // descriptor lock catches both.
    const bool free = lockExclusive(fd);
    ::close(fd);
    return free ? PortState::Free : PortState::Busy;
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace platform
