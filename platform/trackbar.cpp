#include "platform/trackbar.h"

#include <QKeyEvent>

#include "platform/error_box.h"

namespace platform {

TrackBar::TrackBar(QWidget* parent) : QSlider(parent) {
    // Without tracking the position would change only on release; every step must reach the board.
    setTracking(true);
}

void TrackBar::setPosition(int position) {
    position = qBound(minimum(), position, maximum());
    if (position == value()) return;
    setValue(position);
    if (OnChange) OnChange();
}

void TrackBar::notifyFromUser() {
    if (OnChange) guarded(OnChange);
}

bool TrackBar::isNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
    }
    return false;
}

void TrackBar::keyPressEvent(QKeyEvent* e) {
    QSlider::keyPressEvent(e);
    if (isNavigationKey(e->key())) notifyFromUser();
}

void TrackBar::keyReleaseEvent(QKeyEvent* e) {
    QSlider::keyReleaseEvent(e);
    // The end of a key action notifies once more, with the position unchanged.
    if (isNavigationKey(e->key()) && !e->isAutoRepeat()) notifyFromUser();
}

void TrackBar::mousePressEvent(QMouseEvent* e) {
    const int before = value();
    QSlider::mousePressEvent(e);
    // A click in the channel moves by a page; a press on the thumb only starts a drag.
    if (!isSliderDown() || value() != before) notifyFromUser();
}

void TrackBar::mouseMoveEvent(QMouseEvent* e) {
    const int before = value();
    QSlider::mouseMoveEvent(e);
    if (isSliderDown() && value() != before) notifyFromUser();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* e) {
    QSlider::mouseReleaseEvent(e);
    notifyFromUser();
}

void TrackBar::wheelEvent(QWheelEvent* e) {
    const int before = value();
    QSlider::wheelEvent(e);
    if (value() != before) notifyFromUser();
}

}  // namespace platform
