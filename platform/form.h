#pragma once
// A window of the program: a top-level widget built from its stored layout, shown without
// being modal, centred on the screen when first shown. Closing it only hides it, except for
// the main window, whose closing ends the program whatever other windows are open.

#include <QWidget>

namespace platform {

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // Makes the window visible and brings it to the front; the caller does not wait.
    void Show();
    void setEndsApplication(bool ends) { endsApplication_ = ends; }
    // The layout gives the outer size, frame included; the client area is what is left.
    void setOuterSize(int width, int height);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool endsApplication_ = false;
    bool shownBefore_ = false;
};

// The window font of every layout: "MS Sans Serif" at 8 points, 11 pixels high, or the
// nearest sans-serif face where it is missing.
QFont windowFont();

}  // namespace platform
