#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/small_file.h"

namespace platform {
namespace {

bool isSmallRegular(const struct stat& st, qint64 limit) {
    return S_ISREG(st.st_mode) && st.st_size <= limit;
}

// Reads up to limit + 1 bytes from offset 0, so that a file that grew past the limit since
// its size was taken shows as too large.
bool readAllBounded(int fd, qint64 limit, QByteArray* bytes) {
    QByteArray buffer(static_cast<qsizetype>(limit) + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < buffer.size()) {
        const ssize_t got =
            ::pread(fd, buffer.data() + total, size_t(buffer.size() - total), total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        total += got;
    }
    if (total > limit) return false;
    buffer.truncate(total);
    *bytes = buffer;
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether the close reported no error (a late write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

SmallFileRead readSmallFile(const QString& path, qint64 limit, QByteArray* bytes) {
    bytes->clear();
    const QByteArray native = path.toLocal8Bit();
    struct stat st;
    // Looked at before the opening, so that no device or FIFO is opened at all.
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::Missing
                                                   : SmallFileRead::Refused;
    if (!isSmallRegular(st, limit)) return SmallFileRead::Refused;
    // O_NONBLOCK: should a FIFO have been put there meanwhile, the opening does not wait.
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::Missing
                                                   : SmallFileRead::Refused;
    if (::fstat(fd.get(), &st) != 0 || !isSmallRegular(st, limit) ||
        !readAllBounded(fd.get(), limit, bytes))
        return SmallFileRead::Refused;
    return SmallFileRead::Read;
}

bool overwriteInPlace(const QString& path, const QByteArray& bytes, qint64 limit) {
    const QByteArray native = path.toLocal8Bit();
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !isSmallRegular(st, limit)) return false;
    Descriptor fd(::open(native.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    QByteArray old;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !isSmallRegular(st, limit) ||
        !readAllBounded(fd.get(), limit, &old))
        return false;
    // The bytes that stay are not written at all: a change of a value of the same length is
    // one short write.
    qsizetype first = 0;
    while (first < old.size() && first < bytes.size() && old[first] == bytes[first]) ++first;
    qsizetype end = bytes.size();
    if (old.size() == bytes.size())
        while (end > first && old[end - 1] == bytes[end - 1]) --end;
    for (qsizetype at = first; at < end;) {
        const ssize_t put = ::pwrite(fd.get(), bytes.constData() + at, size_t(end - at), at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
    }
    if (bytes.size() < old.size() && ::ftruncate(fd.get(), bytes.size()) != 0) return false;
    return ::fsync(fd.get()) == 0 && fd.close();
}

}  // namespace platform
