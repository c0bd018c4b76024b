#pragma once
// The report window built on its first use: a start goes without its pages, plots and tables
// until "Grafici e modello..." (Ctrl+G, the results window's menu) asks for it. Built, it is
// the window as ever: it follows the menu, the sweeps' ends and the saves itself.

#include <QMetaObject>
#include <QObject>
#include <memory>

class TForm1;
class TForm2;
class ReportWindow;

namespace reportwin {

class ReportWindowOnDemand : public QObject {
public:
    // `main` and `results` must outlive this, as they must the window.
    ReportWindowOnDemand(const TForm1* main, TForm2* results);
    ~ReportWindowOnDemand() override;

    // Null until the menu first asked for the window.
    ReportWindow* window() const { return window_.get(); }

private:
    void firstUse();

    const TForm1* main_;
    TForm2* results_;
    std::unique_ptr<ReportWindow> window_;
    QMetaObject::Connection firstUse_;
};

}  // namespace reportwin
