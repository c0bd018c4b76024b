#pragma once
// Every entry from Qt into the system's code (a click, a slider notification, a timer tick)
// goes through guarded(): an error ends that handler and is shown in the standard error box,
// a critical message box captioned with the application's title (its applicationName). No exception
// crosses a Qt frame. Calls from our code into our code stay plain C++ calls, so an error ends the
// caller.

#include <QString>
#include <functional>

namespace platform {

void showErrorBox(const QString& message);

// Runs the handler; any error it raises is shown once in the error box and swallowed.
// Returns false when the handler ended with an error.
bool guarded(const std::function<void()>& handler);

// For handlers run by a timer: a serial port error first stops the timer (through stopTimer),
// so that a port that stays closed shows one box, not one box per tick.
bool guardedOnTimer(const std::function<void()>& handler, const std::function<void()>& stopTimer);

// Tests observe the boxes instead of blocking on them. Pass an empty function to restore
// the real box.
void setErrorBoxHookForTests(std::function<void(const QString&)> hook);

}  // namespace platform
