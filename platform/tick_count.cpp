#include "platform/tick_count.h"

#include <chrono>
#include <cmath>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct TickState {
    Clock::time_point base = Clock::now();
    uint32_t offset = 0;
    double speed = 1.0;
};

TickState& state() {
    static TickState s;
    return s;
}

}  // namespace

uint32_t GetTickCount() {
    const TickState& s = state();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.base).count();
    return s.offset + static_cast<uint32_t>(static_cast<uint64_t>(ms * s.speed));
}

void setTickCountForTests(uint32_t value) {
    state().base = Clock::now();
    state().offset = value;
}

void setTickSpeedForTests(double ticksPerMillisecond) {
    const uint32_t now = GetTickCount();
    state().speed = ticksPerMillisecond > 0 ? ticksPerMillisecond : 1.0;
    setTickCountForTests(now);
}

double tickSpeed() { return state().speed; }

int realMillisecondsFor(uint32_t ticks) {
    return static_cast<int>(std::ceil(ticks / state().speed));
}

}  // namespace platform
