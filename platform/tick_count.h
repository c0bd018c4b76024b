#pragma once
// The millisecond tick count: 32 bits, wrapping, from a monotonic clock. Every elapsed time is
// the difference of two readings in unsigned 32-bit arithmetic.

#include <cstdint>
#include <functional>

namespace platform {

uint32_t GetTickCount();

// Test hooks: start the count at a given value (just below the wrap, say), and make it run
// faster than real time so that long sweeps take little wall time (or slower). The count
// stays continuous across a change of speed.
void setTickCountForTests(uint32_t value);
void setTickSpeedForTests(double ticksPerMillisecond);
// And make it follow another clock, in milliseconds (a simulated chip's time), at the speed
// set; an empty function goes back to the monotonic clock. The waits still last at least
// their real time at that speed: a clock that runs slow lengthens them, never the reverse.
void setTickSourceForTests(std::function<double()> milliseconds);

// Used by the waits of the program too, not only by tests: ticks per real millisecond (1 unless
// a test changed it), and the real milliseconds, rounded up, in which the count advances by the
// given ticks at that speed. The waits set their wake-up timer and time themselves on the finer
// clock with these, so that a fast test clock shortens them in real time as well.
double tickSpeed();
int realMillisecondsFor(uint32_t ticks);
// True unless the count follows another clock: then it advances with real time at tickSpeed(),
// and a wait may end on the real clock alone.
bool ticksFollowRealTime();
// The count before it is cut to whole ticks, and without the wrap: for a wait that must last
// its ticks in full on whatever clock the count follows (two readings 0.9 apart in whole ticks
// may be 0.1 apart on the clock). Only differences of two readings mean anything.
double fineTickCount();

}  // namespace platform
