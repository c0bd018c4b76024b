#pragma once
// The millisecond tick count: 32 bits, wrapping, from a monotonic clock. Every elapsed time is
// the difference of two readings in unsigned 32-bit arithmetic.

#include <cstdint>

namespace platform {

uint32_t GetTickCount();

// Test hooks: start the count at a given value (just below the wrap, say), and make it run
// faster than real time so that long sweeps take little wall time.
void setTickCountForTests(uint32_t value);
void setTickSpeedForTests(double ticksPerMillisecond);
double tickSpeed();

// Real milliseconds, rounded up, in which the count advances by the given ticks.
int realMillisecondsFor(uint32_t ticks);

}  // namespace platform
