#pragma once
// A board's line as the fake boards serve it: a raw pseudo-terminal whose openings are watched,
// linked at a path. The watch starts before the link appears, so that a client that opens the
// link as soon as it is there is seen opening it. POSIX (Linux) only; no Qt.

#include <memory>
#include <string>

#include "pty/open_watch.h"
#include "pty/raw_pty.h"

namespace pty {

struct WatchedLine {
    RawPty line;  // the caller owns its descriptors
    std::unique_ptr<OpenWatch> watch;
};

// Throws std::system_error; then nothing is left open or linked.
WatchedLine openWatchedLine(const std::string& linkPath, bool nonBlockingMaster = false);

}  // namespace pty
