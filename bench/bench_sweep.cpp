// A whole "Analisi 1" against the simulated board on the real clock: its wall time beside the
// floor that the sweep itself imposes (8 x 500 ms + 400 x 100 ms of settling waits plus the
// exchange time of its 8000 reads and 410 slider writes, measured here twice: back to back, and
// as the sweep makes them, a write and 20 reads after each 100 ms of idling, which pays the
// machine's wake-up latency of a thread that slept), the CPU it used, and
// the longest gap of a 10 ms heartbeat timer running in the same loop, and this process's peak
// resident memory (VmHWM) at the end. The board runs on a thread of this process, and the
// windows on the offscreen platform; bench_startup gives the real program's figure under X.
// --short: the tick count and the circuit 20 times faster than real time, and a tenth of the
// exchanges timed apart, so that the whole run takes seconds.

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "bench/bench_support.h"
#include "bench/program_in_folder.h"
#include "platform/event_loop.h"
#include "platform/pumped_wait.h"
#include "platform/tick_count.h"
#include "sim/pty_board.h"

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();  // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = bench::shortMode(argc, argv);
    const double speed = quick ? 20 : 1;  // ticks per millisecond
    const int reads = quick ? 800 : 8000, writes = quick ? 41 : 410;
    const int coldPoints = quick ? 5 : 40;
    if (quick) platform::setTickSpeedForTests(speed);
    bench::ProgramInFolder program;
    const QString link = program.BoardLink();

    bjtsim::PtyBoardOptions options;
    options.linkPath = link.toStdString();
    options.timeScale = speed;
    bjtsim::PtyBoard board(options);
    if (!program.createWindows()) {
        std::fprintf(stderr, "the simulated board's port did not open\n");
        return 1;
    }

    // The exchanges alone, as the sweep makes them.
    const double cpuExchanges = bench::threadCpuSeconds();
    double start = bench::nowSeconds();
    for (int i = 0; i < reads; ++i) FormArduSerCom->RdAna(static_cast<uint8_t>(i % 4));
    for (int i = 0; i < writes; ++i) FormArduSerCom->WrAna(3, static_cast<uint8_t>(i % 250));
    // As many as the sweep makes: 8000 reads and 410 writes.
    const double exchanges = (bench::nowSeconds() - start) * 8410 / (reads + writes);
    const double exchangesCpu =
        (bench::threadCpuSeconds() - cpuExchanges) * 8410 / (reads + writes);
    FormArduSerCom->WrAna(3, 0);

    // A point's exchanges as the sweep makes them, after its settling wait, for some points.
    double coldTime = 0, waited = 0;
    for (int p = 0; p < coldPoints; ++p) {
        const double w = bench::nowSeconds();
        platform::waitPumping(100, {});
        const double t = bench::nowSeconds();
        waited += t - w;
        FormArduSerCom->WrAna(3, static_cast<uint8_t>(5 + p));
        for (int i = 0; i < 20; ++i) FormArduSerCom->RdAna(static_cast<uint8_t>(i % 4));
        coldTime += bench::nowSeconds() - t;
    }
    FormArduSerCom->WrAna(3, 0);
    // 400 such points, and the other 10 writes as measured back to back.
    const double coldExchanges = 400 * coldTime / coldPoints + 10 * exchanges / 8410;

    double lastBeat = bench::nowSeconds(), longestGap = 0;
    start = lastBeat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double now = bench::nowSeconds();
        if (now - lastBeat > 0.03 && getenv("BENCH_TRACE"))
            bench::print("gap %.1f ms at %.3f s, drives %d/%d\n", (now - lastBeat) * 1e3,
                         now - start, Form1->TrackBar2->Position(), Form1->TrackBar1->Position());
        longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });
    heartbeat.start(10);

    const double cpuThread = bench::threadCpuSeconds(), cpuProcess = bench::processCpuSeconds();
    start = bench::nowSeconds();
    lastBeat = start;
    Form1->Button3Click();
    const double wall = bench::nowSeconds() - start;
    const double usedThread = bench::threadCpuSeconds() - cpuThread;
    const double usedProcess = bench::processCpuSeconds() - cpuProcess;

    const double waits = (8 * 0.5 + 400 * 0.1) / speed;
    const double floor = waits + exchanges;
    const double coldFloor = waits + coldExchanges;
    Form2->makeWindow();  // as "Tabella" would: the memo is made when first shown
    const int lines = Form2->Memo1->toPlainText().split('\n').size();
    bench::print("\"Analisi 1\" on %s against the simulated board (%d result lines)\n",
                 quick ? "a clock 20 times faster (--short)" : "the real clock", lines);
    bench::print("  wall time            %.3f s\n", wall);
    bench::print(
        "  floor                %.3f s  (%.3f s of waits + %.3f s for 8000 reads and 410 "
        "writes)\n",
        floor, waits, exchanges);
    bench::print("  over the floor       %+.2f %% (target: within 1 %%)\n",
                 100 * (wall - floor) / floor);
    bench::print(
        "  floor, reads as the sweep makes them  %.3f s (%.3f s for the exchanges, after each "
        "settling wait)\n",
        coldFloor, coldExchanges);
    bench::print("  over that floor      %+.2f %%\n", 100 * (wall - coldFloor) / coldFloor);
    bench::print("  a 100 ms settling wait lasts %.3f ms on average (%d waits)\n",
                 1e3 * waited / coldPoints, coldPoints);
    bench::print("  CPU, UI thread       %.3f s = %.2f %% of a core (target: under 5 %%)\n",
                 usedThread, 100 * usedThread / wall);
    bench::print(
        "  CPU per point        %.3f ms on the UI thread beyond its exchanges' own %.3f ms (the "
        "exchanges alone took %.3f s of CPU)\n",
        1e3 * (usedThread - exchangesCpu) / 400, 1e3 * exchangesCpu / 400, exchangesCpu);
    bench::print(
        "  CPU, whole process   %.3f s = %.2f %% of a core (the simulated board's thread "
        "included)\n",
        usedProcess, 100 * usedProcess / wall);
    bench::print("  10 ms heartbeat      longest gap %.1f ms (target: at most 50 ms)\n",
                 longestGap * 1e3);
    bench::print(
        "  peak memory (VmHWM)  %.1f MiB, this process after the sweep (target: under 80 MB)\n",
        bench::procStatusKb(0, "VmHWM") / 1024.0);
    bench::print("  load average         %.2f\n", bench::loadAverage());
    return 0;
}
