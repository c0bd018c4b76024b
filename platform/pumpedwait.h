#pragma once
// The waits of the system (a reply from the board, a settling delay) are measured on the tick
// count and keep every other handler running meanwhile. Instead of spinning on the message
// pump, they block until the next event (received bytes, a click, a timer, or the deadline's
// own timer), handle it, then test again: the same nesting, no core burnt.

#include <cstdint>
#include <functional>

namespace platform {

// Returns once done() holds or at least `ms` ticks have passed since the call. done() is
// tested first, then after every event handled. A wait of 0 returns without handling any.
void waitPumping(uint32_t ms, const std::function<bool()>& done);

// Handles every event waiting and returns.
void ProcessMessages();

}  // namespace platform
