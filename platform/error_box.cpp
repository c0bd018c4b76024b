/*
 * Runs handlers so that what they throw ends as one message: guarded() catches it and showErrorBox
 * passes the text to the test hook, if set, or to a blocking message box.
 */
#include "platform/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "platform/errors.h"

namespace platform {
namespace {
std::function<void(const QString&)>& hook() {
    static std::function<void(const QString&)> h;
    return h;
}
}  // namespace

void setErrorBoxHookForTests(std::function<void(const QString&)> h) { hook() = std::move(h); }

void showErrorBox(const QString& message) {
    if (hook()) {
        hook()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

bool guarded(const std::function<void()>& handler) {
    // Exception is a std::exception too, so it must be caught first for its own QString to be
    // shown instead of the bytes of what().
    try {
        handler();
        return true;
    } catch (const Exception& e) {
        showErrorBox(e.message());
    } catch (const std::exception& e) {
        showErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error"));
    }
    return false;
}

bool guardedOnTimer(const std::function<void()>& handler, const std::function<void()>& stopTimer) {
    return guarded([&] {
        try {
            handler();
        } catch (const EAfComPortError&) {
            // The timer stops before the rethrow lets guarded() show the box: the box runs its own
            // event loop, in which a live timer would go on ticking. Other errors leave the timer
            // running.
            stopTimer();
            throw;
        }
    });
}

}  // namespace platform
