#pragma once
// The waits of the system (a reply from the board, a settling delay) are measured on the tick
// count and keep every other handler running meanwhile. Instead of spinning on the message
// pump, they block until the next event (received bytes, a click, a timer, or the deadline's
// own timer), handle it, then test again: the same nesting, no core burnt. The last
// millisecond of a wait is slept out on a fine clock, so that a wait lasts what it asks for
// and not up to a millisecond more.
//
// The message loop ends only when the handler it runs returns, and that handler may be a long
// sweep waiting inside nested waits. So ending the loop is a state of its own: from then on
// every wait returns at once, and the code that waits stops where it stands.

#include <cstdint>
#include <functional>

namespace platform {

// Returns once done() holds or at least `ms` ticks have passed since the call, or at once
// when the message loop is ending. done() is tested first, then after every event handled. A
// wait of 0 returns without handling any.
void waitPumping(uint32_t ms, const std::function<bool()>& done);

// Runs the message loop until endMessageLoop() and gives its code; the ending state is clear
// when it starts and when it returns.
int runMessageLoop();
// Ends the message loop: it stops once the handler in progress returns, and every wait returns
// at once until then.
void endMessageLoop(int code);
// True from endMessageLoop() until runMessageLoop() returns.
bool messageLoopEnding();

// Handles every event waiting and returns.
void ProcessMessages();

}  // namespace platform
