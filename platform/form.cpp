#include "platform/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/message_loop.h"

namespace platform {
namespace {
// A typical sizeable frame at 96 dpi: 4 pixels each side, a 19-pixel caption bar on top.
constexpr int kFrameSide = 4, kFrameTop = 23;
}  // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) { setFont(windowFont()); }

QFont windowFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void Form::Show() {
    show();
    raise();
    activateWindow();
}

void Form::setOuterSize(int width, int height) {
    resize(width - 2 * kFrameSide, height - kFrameTop - kFrameSide);
}

void Form::showEvent(QShowEvent* e) {
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::showEvent(e);
}

void Form::closeEvent(QCloseEvent* e) {
    if (endsApplication_) {
        e->accept();
        // Not quit(): quit() asks every window to close, and the others only hide. The waits
        // in progress end, so that a sweep or a reply wait does not hold the program open.
        endMessageLoop(0);
        return;
    }
    e->ignore();
    hide();
}

}  // namespace platform
