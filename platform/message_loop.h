#pragma once
// The message loop ends only when the handler it runs returns, and that handler may be a long
// sweep waiting inside nested waits. So ending the loop is a state of its own: from then on
// every wait returns at once, and the code that waits stops where it stands.

namespace platform {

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
