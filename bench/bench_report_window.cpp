// The report window after "Analisi 1": the time from "Grafici e modello..." to its first painted
// frame (the record read and analysed, the tables filled, the output family drawn at the
// window's size), once cold and then reopened; then to the model shown, which a worker fits
// meanwhile; the reading and the fit alone; and this process's peak
// resident memory (VmHWM) with the window open. "Analisi 1" runs against the simulated board
// on a thread of this process on a tick count 20 times faster than real time (the record is
// what counts here, not the sweep's time), the windows on the offscreen platform.
// --short: three reopenings instead of thirty.
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "bench/program_in_folder.h"
#include "platform/event_loop.h"
#include "platform/tick_count.h"
#include "report/sweep_file.h"
#include "reportwin/report_window.h"
#include "sim/pty_board.h"

namespace {

// From the menu's action to the output family painted: repaint() paints at once.
double openToFirstPaint(ReportWindow& window) {
    window.hide();
    const double start = bench::nowSeconds();
    Form2->GraficiEModello1->trigger();
    window.FamilyView->repaint();
    return bench::nowSeconds() - start;
}

// From the menu's action to the fitted model shown and painted.
double openToModel(ReportWindow& window) {
    window.hide();
    const double start = bench::nowSeconds();
    Form2->GraficiEModello1->trigger();
    QEventLoop loop;
    QObject::connect(&window, &ReportWindow::modelShown, &loop, &QEventLoop::quit);
    if (window.modelPending()) loop.exec();
    window.FamilyView->repaint();
    return bench::nowSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();  // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = bench::shortMode(argc, argv);
    const double speed = 20;
    platform::setTickSpeedForTests(speed);
    bench::ProgramInFolder program;
    bjtsim::PtyBoardOptions options;
    options.linkPath = program.BoardLink().toStdString();
    options.timeScale = speed;
    bjtsim::PtyBoard board(options);
    if (!program.createWindows()) {
        std::fprintf(stderr, "the simulated board's port did not open\n");
        return 1;
    }
    ReportWindow window(Form1, Form2);
    Form1->Button3Click();
    const size_t points = Form1->measurementRecord().points(1).size();
    if (points != 400) {
        std::fprintf(stderr, "\"Analisi 1\" recorded %zu points of 400\n", points);
        return 1;
    }

    const double cold = openToFirstPaint(window);
    window.modelLine();  // the cold fit ended before the rounds
    const long hwm = bench::procStatusKb(0, "VmHWM");
    std::vector<double> warm, toModel, reading, fit;
    const int rounds = quick ? 3 : 30;
    for (int i = 0; i < rounds; ++i) {
        warm.push_back(openToFirstPaint(window));
        window.modelLine();
        toModel.push_back(openToModel(window));
        const QByteArray text =
            Form1->measurementRecord().text("bjt", QDateTime::currentDateTimeUtc());
        const double start = bench::nowSeconds();
        const bjtreport::Sweep s = bjtreport::readSweepData(text, "Misure.csv");
        const double read = bench::nowSeconds();
        const bjtreport::GummelPoonFit model = bjtreport::fitSweepModel(s);
        reading.push_back(read - start);
        fit.push_back(bench::nowSeconds() - read);
        if (!model.ok()) {
            std::fprintf(stderr, "the record's model did not fit\n");
            return 1;
        }
    }
    bench::print("The report window after \"Analisi 1\" (%zu points), offscreen, %d x %d\n", points,
                 window.width(), window.height());
    bench::print("  to the first painted frame, cold   %.1f ms (target: at most 100 ms)\n",
                 cold * 1e3);
    bench::print("  reopened, median / 90th percentile %.1f / %.1f ms (%d rounds)\n",
                 bench::percentile(warm, 50) * 1e3, bench::percentile(warm, 90) * 1e3, rounds);
    bench::print("  of it the record read and analysed %.1f ms (median), the fit apart\n",
                 bench::percentile(reading, 50) * 1e3);
    bench::print("  to the model shown, median / 90th   %.1f / %.1f ms (fitted on a worker)\n",
                 bench::percentile(toModel, 50) * 1e3, bench::percentile(toModel, 90) * 1e3);
    bench::print("  the fit alone                      %.1f ms (median)\n",
                 bench::percentile(fit, 50) * 1e3);
    bench::print(
        "  peak memory (VmHWM)  %.1f MiB with the window open (target: under 45 MB); "
        "now %.1f MiB\n",
        hwm / 1024.0, bench::procStatusKb(0, "VmHWM") / 1024.0);
    bench::print("  load average         %.2f\n", bench::loadAverage());
    return 0;
}
