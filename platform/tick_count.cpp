/*
 * Derives the tick count from one shared state: the milliseconds since a base, from the monotonic
 * clock or a replacement source, times a speed, plus an offset. Changing the speed or the source
 * reads the count first and restarts from that value.
 */
#include "platform/tick_count.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct TickState {
    Clock::time_point base = Clock::now();
    std::function<double()> source;  // milliseconds; empty: the monotonic clock
    double sourceBase = 0;
    uint32_t offset = 0;
    double speed = 1.0;

    double elapsedMilliseconds() const {
        if (source) return source() - sourceBase;
        return std::chrono::duration<double, std::milli>(Clock::now() - base).count();
    }
};

TickState& state() {
    static TickState s;
    return s;
}

}  // namespace

uint32_t GetTickCount() {
    const TickState& s = state();
    const double ms = std::max(0.0, s.elapsedMilliseconds());
    // Goes through 64 bits because converting a double too large for 32 bits directly is
    // undefined; the narrowing and the unsigned addition then wrap.
    return s.offset + static_cast<uint32_t>(static_cast<uint64_t>(ms * s.speed));
}

double fineTickCount() {
    const TickState& s = state();
    return s.offset + std::max(0.0, s.elapsedMilliseconds()) * s.speed;
}

void setTickCountForTests(uint32_t value) {
    TickState& s = state();
    s.base = Clock::now();
    if (s.source) s.sourceBase = s.source();
    s.offset = value;
}

void setTickSpeedForTests(double ticksPerMillisecond) {
    // Read under the old speed: after 1000 ms from offset 0, doubling the speed alone would jump
    // the count from 1000 to 2000.
    const uint32_t now = GetTickCount();
    state().speed = ticksPerMillisecond > 0 ? ticksPerMillisecond : 1.0;
    setTickCountForTests(now);
}

void setTickSourceForTests(std::function<double()> milliseconds) {
    const uint32_t now = GetTickCount();
    state().source = std::move(milliseconds);
    setTickCountForTests(now);
}

double tickSpeed() { return state().speed; }

bool ticksFollowRealTime() { return !state().source; }

int realMillisecondsFor(uint32_t ticks) {
    // 10 ticks at speed 4 take 2.5 ms, so 3.
    return static_cast<int>(std::ceil(ticks / state().speed));
}

}  // namespace platform
