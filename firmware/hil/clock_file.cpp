/*
 * Shares one 64-bit counter between processes through a memory-mapped file: ClockFile creates and
 * writes it, ClockFileReader maps an existing one to read. After construction no system call is
 * needed until the destructor unmaps it, so publishing and reading cost one atomic access each.
 */
#include "firmware/hil/clock_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bjthil {

ClockFile::ClockFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    void* map = MAP_FAILED;
    // The file is empty after O_TRUNC, and touching a mapped page beyond its end raises SIGBUS.
    // Growing it also fills it with zeros, so a reader sees 0 before the first publish.
    if (ftruncate(fd, sizeof(uint64_t)) == 0)
        map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved first because close may change errno. The mapping outlives the descriptor.
    const int error = errno;
    close(fd);
    if (map == MAP_FAILED)
        throw std::runtime_error("cannot map " + path + ": " + std::strerror(error));
    value_ = static_cast<uint64_t*>(map);
}

ClockFile::~ClockFile() { munmap(value_, sizeof(uint64_t)); }

void ClockFile::publish(uint64_t microseconds) {
    __atomic_store_n(value_, microseconds, __ATOMIC_RELEASE);
}

ClockFileReader::ClockFileReader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // A reader may open the file between its creation and its growth to 8 bytes; value_ then stays
    // null.
    if (fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof(uint64_t))) {
        void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) value_ = static_cast<const uint64_t*>(map);
    }
    close(fd);
}

ClockFileReader::~ClockFileReader() {
    if (value_) munmap(const_cast<uint64_t*>(value_), sizeof(uint64_t));
}

uint64_t ClockFileReader::microseconds() const { return __atomic_load_n(value_, __ATOMIC_ACQUIRE); }

}  // namespace bjthil
