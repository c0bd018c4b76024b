#include "pumpedwait.h"

#include <QCoreApplication>
#include <QTimer>

#include "tickcount.h"

namespace platform {

void waitPumping(uint32_t ms, const std::function<bool()>& done) {
    const uint32_t start = GetTickCount();
    // The deadline only has to wake the loop; a coarse timer may fire early, so a precise one.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (done && done()) return;
        const uint32_t elapsed = GetTickCount() - start;  // unsigned: the wrap does not matter
        if (elapsed >= ms) return;
        if (!deadline.isActive()) deadline.start(realMillisecondsFor(ms - elapsed));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace platform
