#pragma once
// The waits of the system (a reply from the board, a settling delay) are measured on the tick
// count and keep every other handler running meanwhile. Instead of spinning on the message
// pump, they block until the next event (received bytes, a click, a timer, or the deadline's
// own timer), handle it, then test again: the same nesting, no core burnt. The last
// millisecond of a wait is slept out on a fine clock, so that a wait lasts what it asks for
// and not up to a millisecond more.

#include <cstdint>
#include <functional>

namespace platform {

// Returns once done() holds or at least `ms` ticks have passed since the call, or at once
// when the message loop is ending (platform/message_loop.h). done() is tested first, then
// after every event handled. A wait of 0 returns without handling any.
void waitPumping(uint32_t ms, const std::function<bool()>& done);

}  // namespace platform
