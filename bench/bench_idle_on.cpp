// "On" ticked for 10 s against a board that never answers: the main window's 100 ms timer
// keeps sampling, every read waits its full 500 ms and gives 0, so each tick's four reads take
// 2 s (Qt does not run a timer's handler again while it is still running; a tick of another
// timer inside a wait would find the link busy and return). Prints the CPU of the UI thread and
// of the whole process (the board runs in a process of its own, none of its work is counted).
// --short: 4 s.

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "bench/bench_support.h"
#include "bench/board_process.h"
#include "bench/program_in_folder.h"
#include "platform/event_loop.h"

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();  // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = bench::shortMode(argc, argv) ? 4 : 10;
    bench::ProgramInFolder program;
    const QString link = program.BoardLink();

    bench::BoardProcess board(link.toStdString(), {"--quiet", "--fault", "silent"});
    if (!program.createWindows()) {
        std::fprintf(stderr, "the simulated board's port did not open\n");
        return 1;
    }
    Form1->show();

    // Connected after the window's own handler, so it sees Busy as that handler left it: set
    // for a tick that ran nested inside a read's wait and was skipped, clear for one that sampled.
    int ticks = 0, skipped = 0;
    QObject::connect(Form1->Timer1, &QTimer::timeout, [&] {
        ++ticks;
        skipped += FormArduSerCom->Busy();
    });

    double cpuThread = 0, cpuProcess = 0, wall = 0;
    const double threadBefore = bench::threadCpuSeconds(),
                 processBefore = bench::processCpuSeconds();
    const double start = bench::nowSeconds();
    Form1->CheckBox1->setChecked(true);
    // The end of the window of measurement may come inside a wait; the loop is left only once
    // no command is running, so that no nested loop is cut short.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&] {
        wall = bench::nowSeconds() - start;
        cpuThread = bench::threadCpuSeconds() - threadBefore;
        cpuProcess = bench::processCpuSeconds() - processBefore;
        Form1->CheckBox1->setChecked(false);
    });
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (wall > 0 && !FormArduSerCom->Busy()) app.quit();
    });
    idle.start(50);
    app.exec();

    bench::print("\"On\" for %d s against a silent board: every read waits 500 ms and gives 0\n",
                 seconds);
    bench::print(
        "  timer ticks           %d sampled (4 unanswered reads each), %d found a read waiting\n",
        ticks - skipped, skipped);
    bench::print("  wall                  %.3f s (load average %.2f)\n", wall,
                 bench::loadAverage());
    bench::print("  CPU, UI thread        %.3f s = %.2f %% of a core (target: below 5 %%)\n",
                 cpuThread, 100 * cpuThread / wall);
    bench::print("  CPU, whole process    %.3f s = %.2f %% of a core (target: below 5 %%)\n",
                 cpuProcess, 100 * cpuProcess / wall);
    // Ticks of 2 s each: far more of them would mean that the board answered after all.
    const int sampled = ticks - skipped;
    return sampled >= seconds / 2 - 1 && sampled <= seconds / 2 + 1 ? 0 : 1;
}
