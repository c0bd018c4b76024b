#include "platform/pumped_wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/message_loop.h"
#include "platform/tick_count.h"

namespace platform {

void waitPumping(uint32_t ms, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const uint32_t start = GetTickCount();
    const double fineStart = fineTickCount();
    // A count of whole milliseconds may pass 500 in 499.1 ms: the wait also measures itself
    // on the finer clocks, real time and the count's own, so that it never ends early.
    const Clock::time_point realStart = Clock::now();
    const double realNeeded = ms / tickSpeed();
    // The deadline only has to wake the loop; a coarse timer may fire early, so a precise one.
    // Even so, Qt wakes its timers on whole milliseconds, half a one late on average, which
    // adds up over the hundreds of settling waits of a sweep: so the timer wakes the loop a
    // millisecond before the end, and the rest is slept out on the fine clock. That blocks for
    // less than a millisecond, and only when the count follows real time.
    const bool sleepsLastMillisecond = ticksFollowRealTime();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (messageLoopEnding() || (done && done())) return;
        const uint32_t elapsed = GetTickCount() - start;  // unsigned: the wrap does not matter
        const double realLeft =
            realNeeded -
            std::chrono::duration<double, std::milli>(Clock::now() - realStart).count();
        if (elapsed >= ms && realLeft <= 0 && fineTickCount() - fineStart >= ms) return;
        if (deadline.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        if (sleepsLastMillisecond && realLeft > 0 && realLeft <= 1) {
            std::this_thread::sleep_until(realStart +
                                          std::chrono::duration<double, std::milli>(realNeeded));
            QCoreApplication::processEvents();
            continue;
        }
        const int byTicks = elapsed >= ms ? 0 : realMillisecondsFor(ms - elapsed);
        int byClock = static_cast<int>(std::ceil(realLeft));
        if (sleepsLastMillisecond && realLeft > 0) {
            // Ticks that follow real time are due no later than the real end.
            byClock -= 1;
            deadline.start(std::max(1, byClock));
        } else {
            deadline.start(std::max({1, byTicks, byClock}));
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace platform
