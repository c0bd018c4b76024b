// The full-disk write hook (full_disk_hook.h): write(), pwrite() and writev() interposed, the
// real ones found after this library.
#undef _FILE_OFFSET_BITS  // pwrite must stay pwrite: pwrite64 is defined below on its own
#include "tests/support/full_disk_hook.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);

// Plain data only: the preloaded copy arms itself from a constructor that may run before any
// of this file's dynamic initialisers, which would then wipe what it set.
std::atomic<bool> armed{false};
std::mutex lock;    // guards folder and freeLeft
char folder[4096];  // with a trailing '/'
size_t folderLength = 0;
long long freeLeft = 0;

template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool insideFolder(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int saved = errno;
    const ssize_t n = readlink(link, target, sizeof target - 1);
    errno = saved;
    if (n <= 0) return false;
    return size_t(n) >= folderLength && std::memcmp(target, folder, folderLength) == 0;
}

// How many of `wanted` bytes may go to fd: all of them outside the folder; inside, what is
// still free (taken now), -1 with errno ENOSPC when nothing is.
ssize_t allowance(int fd, size_t wanted) {
    if (!armed.load() || wanted == 0) return ssize_t(wanted);
    std::lock_guard<std::mutex> guard(lock);
    if (!insideFolder(fd)) return ssize_t(wanted);
    if (freeLeft <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const long long granted = std::min(freeLeft, static_cast<long long>(wanted));
    freeLeft -= granted;
    return ssize_t(granted);
}

// A preloaded copy arms itself from the environment of the program it is in.
__attribute__((constructor)) void armFromEnvironment() {
    const char* at = std::getenv("BJT_FULL_DISK_FOLDER");
    const char* free = std::getenv("BJT_FULL_DISK_FREE");
    if (at && *at) bjtFullDiskArm(at, free ? std::atoll(free) : 0);
}

}  // namespace

extern "C" {

void bjtFullDiskArm(const char* at, long long freeBytes) {
    std::lock_guard<std::mutex> guard(lock);
    folderLength = std::min(std::strlen(at), sizeof folder - 2);
    std::memcpy(folder, at, folderLength);
    if (folderLength == 0 || folder[folderLength - 1] != '/') folder[folderLength++] = '/';
    freeLeft = freeBytes;
    armed = true;
}

void bjtFullDiskDisarm() { armed = false; }

ssize_t write(int fd, const void* buffer, size_t count) {
    static const WriteFn next = real<WriteFn>("write");
    const ssize_t allowed = allowance(fd, count);
    return allowed < 0 ? -1 : next(fd, buffer, size_t(allowed));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const PwriteFn next = real<PwriteFn>("pwrite");
    const ssize_t allowed = allowance(fd, count);
    return allowed < 0 ? -1 : next(fd, buffer, size_t(allowed), offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return pwrite(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    static const WritevFn next = real<WritevFn>("writev");
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += vector[i].iov_len;
    const ssize_t allowed = allowance(fd, total);
    if (allowed < 0) return -1;
    if (size_t(allowed) == total) return next(fd, vector, count);
    // Only part may go: the first buffers, up to what is free.
    ssize_t written = 0;
    for (int i = 0; i < count && written < allowed; ++i) {
        const size_t part = std::min(vector[i].iov_len, size_t(allowed - written));
        static const WriteFn plain = real<WriteFn>("write");
        const ssize_t n = plain(fd, vector[i].iov_base, part);
        if (n < 0) return written > 0 ? written : -1;
        written += n;
        if (size_t(n) < part) break;
    }
    return written;
}
}
