#include "pumpedwait.h"

#include <QCoreApplication>
#include <QTimer>

#include "tickcount.h"

namespace platform {

void waitPumping(uint32_t ms, const std::function<bool()>& done,
                 const std::function<void(QEventLoop&)>& connectWakers) {
    const uint32_t start = GetTickCount();
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (connectWakers) connectWakers(loop);
    for (;;) {
        if (done && done()) return;
        const uint32_t elapsed = GetTickCount() - start;  // unsigned: the wrap does not matter
        if (elapsed >= ms) return;
        deadline.start(realMillisecondsFor(ms - elapsed));
        loop.exec();
        deadline.stop();
    }
}

void ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace platform
