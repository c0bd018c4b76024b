#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Any advisory lock on the device node (flock, POSIX or open-file lock), as /proc/locks lists
// it: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the node as st_dev's major and minor in
// hex and its inode in decimal. A second name of the device is the same node.
bool lockedInKernel(const struct stat& node) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return false;
    const QByteArray wanted = QByteArray::number(major(node.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(node.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(quint64(node.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n'))
        for (const QByteArray& field : line.simplified().split(' '))
            if (field == wanted) return true;
    return false;
}

// The pseudo-terminal number of a device /dev/pts/N, -1 for any other device.
int ptyIndex(const QString& canonicalPath) {
    if (!canonicalPath.startsWith(QLatin1String("/dev/pts/"))) return -1;
    bool ok = false;
    const int n = canonicalPath.mid(9).toInt(&ok);
    return ok ? n : -1;
}

// The names in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// Whether a process's descriptor is the master side of pseudo-terminal `index`: the pty
// multiplexer (5:2), whose fdinfo names the terminal that it serves.
bool servesPty(const std::string& process, const std::string& fd, const struct stat& target,
               int index) {
    if (index < 0 || !S_ISCHR(target.st_mode) || target.st_rdev != makedev(5, 2)) return false;
    QByteArray info;
    return readSmallFile(QString::fromStdString(process + "/fdinfo/" + fd), 4096, &info) ==
               SmallFileRead::Read &&
           info.contains("tty-index:\t" + QByteArray::number(index) + '\n');
}

// Whether another process has the device open, found through /proc/<pid>/fd where this user
// may look. A pseudo-terminal's own server (the process that holds its master side) keeps
// its slave open so that clients can come and go: that holder is not a user of the line.
bool openElsewhere(const struct stat& node, const QString& canonicalPath) {
    const int index = ptyIndex(canonicalPath);
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : folderEntries("/proc")) {
        if (pid == self || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        const std::string process = "/proc/" + pid;
        bool holds = false, serves = false;
        for (const std::string& fd : folderEntries(process + "/fd")) {
            struct stat target;
            if (::stat((process + "/fd/" + fd).c_str(), &target) != 0) continue;
            holds = holds || (S_ISCHR(target.st_mode) && target.st_rdev == node.st_rdev);
            serves = serves || servesPty(process, fd, target, index);
        }
        if (holds && !serves) return true;
    }
    return false;
}

// Whether a character device belongs to a terminal driver, as /proc/tty/drivers lists them:
// "serial  /dev/ttyS  4  64-111  serial", "pty_slave  /dev/pts  136  0-1048575  pty:slave".
// True when the list cannot be read: then nothing is refused for it.
bool terminalDevice(dev_t device) {
    QByteArray drivers;
    QFile list(QStringLiteral("/proc/tty/drivers"));
    if (!list.open(QIODevice::ReadOnly)) return true;
    drivers = list.read(64 * 1024);
    for (const QByteArray& line : drivers.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4) continue;
        bool ok = false;
        const unsigned majorNumber = fields[2].toUInt(&ok);
        if (!ok || majorNumber != major(device)) continue;
        const QList<QByteArray> range = fields[3].split('-');
        const unsigned low = range[0].toUInt(&ok);
        if (!ok) continue;
        const unsigned high = range.size() > 1 ? range[1].toUInt(&ok) : low;
        if (ok && minor(device) >= low && minor(device) <= high) return true;
    }
    return false;
}

}  // namespace

QString notASerialDevice(const QString& path) {
    struct stat node;
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &node) != 0) return QString();
    const auto isA = [&path](const char* what) {
        return QStringLiteral("%1 is %2, not a serial device").arg(path, QLatin1String(what));
    };
    if (S_ISREG(node.st_mode)) return isA("a regular file");
    if (S_ISDIR(node.st_mode)) return isA("a folder");
    if (S_ISFIFO(node.st_mode)) return isA("a FIFO");
    if (S_ISSOCK(node.st_mode)) return isA("a socket");
    if (S_ISBLK(node.st_mode)) return isA("a block device");
    if (S_ISCHR(node.st_mode) && !terminalDevice(node.st_rdev))
        return QStringLiteral("%1 is not a serial device").arg(path);
    return QString();
}

QString defaultDevicePath(int comNumber) {
    constexpr int half = kMaxComPorts / 2;
    if (comNumber >= 1 && comNumber <= half)
        return QStringLiteral("/dev/ttyACM%1").arg(comNumber - 1);
    if (comNumber > half && comNumber <= kMaxComPorts)
        return QStringLiteral("/dev/ttyUSB%1").arg(comNumber - half - 1);
    return QString();
}

PortState probeDevice(const QString& path) {
    struct stat node;
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &node) != 0)
        return PortState::Absent;
    // The rights of the effective user, as an opening would meet them.
    if (::faccessat(AT_FDCWD, path.toLocal8Bit().constData(), R_OK | W_OK, AT_EACCESS) != 0)
        return PortState::Busy;
    const bool held = lockedByLiveProcess(path) || lockedInKernel(node) ||
                      openElsewhere(node, QFileInfo(path).canonicalFilePath());
    return held ? PortState::Busy : PortState::Free;
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

void setSerialLockFoldersForTests(const QStringList& folders) { lockFolders() = folders; }

}  // namespace platform
