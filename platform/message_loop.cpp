/*
 * Wraps Qt's event loop with one shared flag that nested waits can poll. The flag is needed
 * because QCoreApplication::exit alone does not unwind a handler still waiting.
 */
#include "platform/message_loop.h"

#include <QCoreApplication>

namespace platform {
namespace {
bool& ending() {
    static bool e = false;
    return e;
}
}  // namespace

int runMessageLoop() {
    ending() = false;
    const int code = QCoreApplication::exec();
    ending() = false;
    return code;
}

void endMessageLoop(int code) {
    ending() = true;
    QCoreApplication::exit(code);
}

bool messageLoopEnding() { return ending(); }

void ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace platform
