#pragma once
// The simulated time, published in a file for another process to follow: the first 8 bytes of
// the file hold the microseconds simulated so far, a native 64-bit unsigned number, written
// whole (a reader mapping the file sees one value or the next, never a mix). A test runs the
// program's tick count on it, so that every wait of the program lasts as long in the circuit,
// however the host holds the simulation back.

#include <cstdint>
#include <string>

namespace bjthil {

class ClockFile {
public:
    // Creates or truncates the file and maps it; throws std::runtime_error if it cannot.
    explicit ClockFile(const std::string& path);
    ~ClockFile();
    ClockFile(const ClockFile&) = delete;
    ClockFile& operator=(const ClockFile&) = delete;

    void publish(uint64_t microseconds);

private:
    uint64_t* value_ = nullptr;
};

// The other side: the process that follows the clock maps the same file read-only.
class ClockFileReader {
public:
    // ok() is false when the file cannot be mapped (not there yet, or too short).
    explicit ClockFileReader(const std::string& path);
    ~ClockFileReader();
    ClockFileReader(const ClockFileReader&) = delete;
    ClockFileReader& operator=(const ClockFileReader&) = delete;

    bool ok() const { return value_ != nullptr; }
    // The last value published; call only when ok().
    uint64_t microseconds() const;

private:
    const uint64_t* value_ = nullptr;
};

}  // namespace bjthil
