#pragma once
// A logout, a Ctrl+C in the terminal or a `kill` ends the program as its close button does: the
// message loop ends, every wait in progress returns at once, and the program goes on to delete
// its windows and close its port, instead of dying with the port held.

namespace platform {

// From this call on, SIGTERM, SIGINT and SIGHUP end the message loop with code 0
// (endMessageLoop); one that comes before the loop runs ends it as soon as it starts. The
// handler only writes a byte to a pipe, which the message loop reads. Call once, after the
// application object exists; raises nothing (without a pipe the signals keep their default).
void endMessageLoopOnSignals();

}  // namespace platform
