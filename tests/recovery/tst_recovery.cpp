// Parameter recovery: for transistors the report has never seen, a whole "Analisi 1" in the
// program against bjt-board-sim --model, the results saved through the results window's
// "Salva con nome...", and bjt-report --json on the file must give back the transistor.
// The program runs on a fast test clock and the board's circuit faster still, so that its
// filters have settled at every point even when the host holds the board back for a while.
// The program's clock is kept at 2x: a reply must still come within 250 ms of real time. On
// this shared host a reply 100 ms late was seen (at 5x), and a reply that misses its wait
// reads as 0 and spoils a point, as it would on the bench.
#include <QProcess>
#include <QtTest>

#include "platform/save_dialog.h"
#include "platform/tick_count.h"
#include "tests/recovery/recovery_check.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"

namespace {
constexpr double kProgramTicks = 2.0;   // program ticks per real ms
constexpr double kCircuitSpeed = 20.0;  // circuit seconds per real second
}  // namespace

Q_DECLARE_METATYPE(TrueTransistor)

class TestRecovery : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    QProcess sim;

private slots:
    void cleanup() {
        app.reset();  // closes the port before the board goes
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000)) sim.kill(), sim.waitForFinished(5000);
        }
        platform::setSaveDialogHookForTests({});
        platform::setTickSpeedForTests(1.0);
        ResultTable = {};  // each run is a run of the program of its own
    }

    // Gain groups of the BC547 (A 110-220, B 200-450, C 420-800) and Early voltages from 30 to
    // 150 V; IS and NF vary too.
    void recoversTheTransistor_data() {
        QTest::addColumn<TrueTransistor>("truth");
        const TrueTransistor table[] = {
            {"A-low", 2.0e-14, 130, 1.00, 30}, {"A", 8.0e-15, 180, 1.02, 90},
            {"B", 1.2e-14, 260, 0.99, 60},     {"B-high", 3.0e-14, 400, 1.04, 150},
            {"C", 6.0e-15, 520, 1.01, 45},     {"C-high", 1.5e-14, 750, 1.03, 120},
        };
        for (const TrueTransistor& t : table) QTest::newRow(qPrintable(t.name)) << t;
    }
    void recoversTheTransistor() {
        QFETCH(TrueTransistor, truth);
        platform::setTickSpeedForTests(kProgramTicks);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        sim.start(BJT_BOARD_SIM,
                  {"--link", app->boardPath(), "--time-scale", QString::number(kCircuitSpeed),
                   "--quiet", "--model", truth.card()});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app->boardPath()).isSymLink(), 10000);
        app->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(app->errors.join('|')));

        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(Form2->Memo1->toPlainText().split('\n').size(), 51);

        // Saved as the user saves it: the window's action, the dialog answered.
        const QString results = app->dir.filePath(truth.name + ".txt");
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return results; });
        Form2->SalvaConNome1->trigger();
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));

        keepResults(results);
        const Recovery r = checkRecovery(BJT_REPORT, results, truth);
        if (!r.fitted.isEmpty()) qInfo("%s", qPrintable(recoveryLine(truth, r)));
        QVERIFY2(r.failures.isEmpty(), qPrintable(truth.name + ": " + r.failures.join("; ")));
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
