#pragma once
// How the test boards answer an opening of their line, as the firmware does after the restart
// that an opening causes: 'R' once the opening has settled. An opening is a short burst (the
// program looks at the device with a descriptor of its own before it opens it for good), so
// one burst gets one 'R'. What the program left unread when it closed its end is dropped, as a
// real port's buffers go with its last close; the board's own slave descriptor would keep it
// for the next opening, where a stale 'R' would pass for the new one.

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pty/open_watch.h"
#include "pty/raw_pty.h"

namespace testboard {

inline constexpr int OpeningSettleMs = 20;

// Reads the watch's events, without blocking unless an opening has to settle.
inline void answerOpenings(pty::OpenWatch& watch, const pty::RawPty& line) {
    pty::OpenWatch::Changes c = watch.take();
    if (c.fell) ::tcflush(line.slave, TCIFLUSH);
    if (c.rises == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(OpeningSettleMs));
    c = watch.take();
    if (c.fell) ::tcflush(line.slave, TCIFLUSH);
    if (c.holders > 0) [[maybe_unused]]
        const ssize_t n = ::write(line.master, "R", 1);
}

}  // namespace testboard
