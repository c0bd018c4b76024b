// One run of the program against the simulated board with a transistor card in its socket:
// "Analisi 1", then "Analisi 2" at collector drive 250, and the measurement record saved
// through the results window's "Salva misure...". A program of its own, so that the proof's
// cards run side by side, each with the windows of one run of the program.
//
//   bjt_card_sweep RECORD SPEED [BOARD OPTIONS...]
//
// SPEED is the program's ticks per real ms and the board's --time-scale alike, so that the
// filters and the junction's heating keep the bench's pace against the program's waits.
// Exit status 0 with the record written, 1 with one line on stderr saying what went wrong, 2
// for a bad command line.
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>

#include "platform/tick_count.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/support/app_fixture.h"

namespace {

int fail(const QString& why) {
    std::fprintf(stderr, "bjt_card_sweep: %s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    bool speedOk = false;
    const double speed = args.size() >= 2 ? args[1].toDouble(&speedOk) : 0;
    if (!speedOk || speed <= 0) {
        std::fprintf(stderr, "usage: bjt_card_sweep RECORD SPEED [BOARD OPTIONS...]\n");
        return 2;
    }
    const QString record = args.takeFirst();
    args.takeFirst();

    platform::setTickSpeedForTests(speed);
    AppFixture app;
    app.writeConnectedIni();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(BJT_BOARD_SIM, QStringList{"--link", app.boardPath(), "--time-scale",
                                         QString::number(speed), "--quiet"} +
                                 args);
    if (!sim.waitForStarted()) return fail("bjt-board-sim did not start");
    for (int waited = 0; !QFileInfo(app.boardPath()).isSymLink(); waited += 10) {
        if (waited > 10000 || sim.state() == QProcess::NotRunning)
            return fail("bjt-board-sim linked no board: " + args.join(' '));
        QThread::msleep(10);
    }
    const auto stop = [&] {
        app.destroyWindows();  // closes the port before the board goes
        sim.terminate();
        if (!sim.waitForFinished(5000)) sim.kill(), sim.waitForFinished(5000);
    };
    app.createWindows();
    if (!FormArduSerCom->AfComPort1->IsOpen()) {
        stop();
        return fail("the port did not open: " + app.errors.join('|'));
    }

    recordBothSweeps(record);
    const QStringList errors = app.errors;
    stop();
    if (!errors.isEmpty()) return fail(errors.join('|'));
    if (!QFileInfo(record).isFile()) return fail("no record saved at " + record);
    return 0;
}
