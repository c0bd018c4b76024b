#pragma once
// The one way the fake boards and the tests make a serial line: a raw pseudo-terminal whose
// slave is reached through a symbolic link at a path of their choosing, as a real board's
// device is reached through /dev/ttyACM0 or /dev/serial/by-id/... POSIX only; no Qt.

#include <string>

namespace pty {

// Both ends of one pseudo-terminal. The caller owns the two descriptors.
struct RawPty {
    int master = -1;
    int slave = -1;
    std::string slavePath;  // /dev/pts/N
};

// Opens a pseudo-terminal in raw mode at 115200 baud: no echo, no line editing, no CR/LF
// mapping, every byte value passing unchanged. Both descriptors are close-on-exec; the master
// is non-blocking when asked. Throws std::system_error when no pseudo-terminal can be had.
RawPty openRawPty(bool nonBlockingMaster = false);

// Closes both descriptors that are open and marks them closed.
void closeRawPty(RawPty& pty);

// Makes linkPath a symbolic link to target. An existing symbolic link there is replaced
// atomically (a new link beside it, then rename), so a client never finds the path missing;
// anything else at linkPath is left alone and refused. Throws std::system_error.
void linkAtomically(const std::string& target, const std::string& linkPath);

// Removes linkPath if it is still a symbolic link to target, and leaves it if another server
// has taken the path over since.
void unlinkIfPointsTo(const std::string& linkPath, const std::string& target);

}  // namespace pty
