// The program: creates its windows in order and runs the message loop until the main window is
// closed or a signal asks it to end.

#include <QApplication>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/error_box.h"
#include "platform/event_loop.h"
#include "platform/message_loop.h"
#include "platform/qt_translations.h"
#include "platform/quit_signals.h"
#include "reportwin/report_window_on_demand.h"
#include "serieswin/series_window_opener.h"

namespace {

// The board's calibration, as the link window reads it at start and stores it from the window
// "Calibrazione", goes to the main window here; connected before the link window's creation
// handler, which reads the stored one.
void connectCalibration(TFormArduSerCom& link, TForm1& main) {
    QObject::connect(
        &link, &TFormArduSerCom::calibrationChanged, &main,
        [&main](std::optional<sweep::CircuitCalibration> calibration, bool useForReadouts) {
            main.setCalibration(calibration);
            main.setUseCalibrationForReadouts(useForReadouts);
        });
}

}  // namespace

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BJT"));
    platform::loadQtTranslations();
    // Before the port can be opened: a signal must never leave it held.
    platform::endMessageLoopOnSignals();

    Form1 = new TForm1;
    FormArduSerCom = new TFormArduSerCom;
    connectCalibration(*FormArduSerCom, *Form1);
    // Restoring the port may open it before the main window first shows.
    platform::guarded([] { FormArduSerCom->FormCreate(); });
    Form2 = new TForm2;
    // The report window is built when the results window's menu first shows it: the first
    // paint of the main window does not wait for its pages.
    auto* report = new reportwin::ReportWindowOnDemand(Form1, Form2);
    auto* seriesOpener = new serieswin::SeriesWindowOpener(Form1);

    Form1->show();
    // Closing the main window ends the loop at once, whatever waits in progress.
    const int code = platform::runMessageLoop();

    // The board would go on driving the circuit at the last duties.
    FormArduSerCom->driveOffAtExit();

    delete seriesOpener;
    delete report;
    delete Form2;
    delete FormArduSerCom;  // closes an open port
    delete Form1;
    return code;
}
