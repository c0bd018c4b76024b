#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/serial/port_devices.h"
#include "platform/serial/serial_device.h"
#include "platform/small_file.h"

namespace platform {
namespace {

QStringList& lockFolders() {
    static QStringList folders;
    return folders;
}

// The names under which programs lock a device: Qt names it after the path it was given
// ("/dev/" left out, '/' as '_'), other programs after the device file itself, some by its
// base name alone.
QStringList lockNames(const QString& path) {
    auto qtStyle = [](const QString& p) {
        return QString(p.startsWith(QLatin1String("/dev/")) ? p.mid(5) : p)
            .replace(QChar('/'), QChar('_'));
    };
    const QString device = QFileInfo(path).canonicalFilePath();
    QStringList names{qtStyle(path)};
    if (!device.isEmpty()) names << qtStyle(device) << QFileInfo(device).fileName();
    names.removeDuplicates();
    return names;
}

bool processAlive(qint64 pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process a lock file names: its first word in ASCII, or a 4-byte binary PID; 0 when
// the file names none.
qint64 lockOwner(const QByteArray& bytes) {
    const bool text = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ||
               std::isspace(static_cast<unsigned char>(c));
    });
    if (bytes.size() == 4 && !text) {
        int32_t pid;
        std::memcpy(&pid, bytes.constData(), sizeof pid);
        return pid;
    }
    const QByteArray word = bytes.trimmed().split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = word.toLongLong(&ok);
    return ok ? pid : 0;
}

bool lockedByLiveProcess(const QString& path) {
    static const QStringList standard{QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};
    const QStringList& folders = lockFolders().isEmpty() ? standard : lockFolders();
    for (const QString& folder : folders)
        for (const QString& name : lockNames(path)) {
            QByteArray bytes;
            if (readSmallFile(folder + QStringLiteral("/LCK..") + name, 4096, &bytes) ==
                    SmallFileRead::Read &&
                processAlive(lockOwner(bytes)))
                return true;
        }
    return false;
}

bool setExclusive(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool flockedElsewhere(int fd) {
    if (!lockExclusive(fd)) return true;
    ::flock(fd, LOCK_UN);  // the opening that follows takes its own
    return false;
}

}  // namespace

QString defaultDevicePath(int comNumber) {
    constexpr int half = kMaxComPorts / 2;
    if (comNumber >= 1 && comNumber <= half)
        return QStringLiteral("/dev/ttyACM%1").arg(comNumber - 1);
    if (comNumber > half && comNumber <= kMaxComPorts)
        return QStringLiteral("/dev/ttyUSB%1").arg(comNumber - half - 1);
    return QString();
}

DeviceCheck::DeviceCheck(const QString& path) {
    if (path.isEmpty()) return;
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const bool absent =
            errno == ENOENT || errno == ENODEV || errno == ENXIO || errno == ENOTDIR;
        state_ = absent ? PortState::Absent : PortState::Busy;  // EBUSY, EACCES, ...
        return;
    }
    const bool held = setExclusive(fd_) || flockedElsewhere(fd_) || lockedByLiveProcess(path);
    state_ = held ? PortState::Busy : PortState::Free;
}

DeviceCheck::~DeviceCheck() {
    if (fd_ >= 0) ::close(fd_);
}

PortState probeDevice(const QString& path) { return DeviceCheck(path).state(); }

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

void setSerialLockFoldersForTests(const QStringList& folders) { lockFolders() = folders; }

}  // namespace platform
