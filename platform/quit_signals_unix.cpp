#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "platform/message_loop.h"
#include "platform/quit_signals.h"

namespace platform {
namespace {

int signalPipe[2] = {-1, -1};

// Only what is async-signal-safe: one byte into the pipe, errno kept for the code it
// interrupted. A full pipe already holds a wake-up.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void onSignalByte() {
    char bytes[64];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    endMessageLoop(0);
    // Before the loop runs (the port restored at start-up may be waiting) exit() has no loop
    // to end, and the loop clears the ending state when it starts: end it once it is there.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { endMessageLoop(0); });
}

}  // namespace

void endMessageLoopOnSignals() {
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onSignalByte(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the loop sees the byte at its next look.
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace platform
