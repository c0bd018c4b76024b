#pragma once
// The track bar: a QSlider whose change event fires exactly as the windows expect.
// - On every notification of a user action (each drag step, the release of the thumb, each
//   key press and its release, each click in the channel), after the new position is stored,
//   also when the position has not changed. These arrive from Qt and pass the error guard.
// - When code sets a different position with setPosition(), before it returns; the same
//   position raises nothing. This is a plain call, so an error reaches the caller.

#include <QSlider>
#include <functional>

namespace platform {

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    void setPosition(int position);

    std::function<void()> OnChange;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void notifyFromUser();
    static bool isNavigationKey(int key);
};

}  // namespace platform
