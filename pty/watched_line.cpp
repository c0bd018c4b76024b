/*
 * Opens the terminal, watches it, and links it last; a throw from either later step closes both
 * descriptors and passes on.
 */
#include "pty/watched_line.h"

namespace pty {

WatchedLine openWatchedLine(const std::string& linkPath, bool nonBlockingMaster) {
    WatchedLine w;
    w.line = openRawPty(nonBlockingMaster);
    try {
        w.watch = std::make_unique<OpenWatch>(w.line.slavePath);
        linkAtomically(w.line.slavePath, linkPath);
    } catch (...) {
        w.watch.reset();
        closeRawPty(w.line);
        throw;
    }
    return w;
}

}  // namespace pty
