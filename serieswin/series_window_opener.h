#pragma once
// The series window reached from the main window: a button "Serie" beside "On" and Ctrl+M.
// The window is built on its first use.

#include <QObject>
#include <memory>

class TForm1;
class SeriesWindow;

namespace serieswin {

class SeriesWindowOpener : public QObject {
public:
    // `main` must outlive this.
    explicit SeriesWindowOpener(TForm1* main);
    ~SeriesWindowOpener() override;

    // Builds the window if need be and brings it to the front.
    void open();
    // Null until first opened.
    SeriesWindow* window() const { return window_.get(); }

private:
    TForm1* main_;
    std::unique_ptr<SeriesWindow> window_;
};

}  // namespace serieswin
