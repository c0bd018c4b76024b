#pragma once
// The waits of the system (a reply from the board, a settling delay) are measured on the tick
// count and keep every other handler running meanwhile. Instead of spinning on the message
// pump, they block in a local event loop that wakes on a wake signal (received bytes, a line
// error) or at the deadline, then test again: the same nesting, no core burnt.

#include <QEventLoop>
#include <cstdint>
#include <functional>

namespace platform {

// Returns once done() holds or at least `ms` ticks have passed since the call. done() is
// tested first, then after every wake. connectWakers may connect signals to the loop's quit().
// A wait of 0 returns without handling any event.
void waitPumping(uint32_t ms, const std::function<bool()>& done,
                 const std::function<void(QEventLoop&)>& connectWakers = {});

// Handles every event waiting and returns.
void ProcessMessages();

}  // namespace platform
