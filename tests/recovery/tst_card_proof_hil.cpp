// The proof through the very firmware a user flashes: one maker's card on bjt-hil --model (the
// firmware ELF on a simulated ATmega328P wired to the circuit model, converter noise at its
// input), both sweeps in the program, the record saved through "Salva misure...", and
// bjt-report --json on it within the bounds of the runs on the simulated board
// (tests/recovery/card_proof.h). The program's tick count follows bjt-hil's simulated time, so
// that every wait lasts as long in the circuit however the host holds bjt-hil back.
#include <QProcess>
#include <QtTest>

#include "tests/firmware/simulated_clock.h"
#include "tests/recovery/card_proof.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/model_cards.h"

class TestCardProofHil : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<SimulatedClock> clock;
    QProcess hil;

private slots:
    void cleanup() {
        app.reset();  // closes the port before the line goes, puts the clock back
        clock.reset();
        if (hil.state() != QProcess::NotRunning) {
            hil.terminate();
            if (!hil.waitForFinished(10000)) hil.kill(), hil.waitForFinished(5000);
        }
    }

    // (a), (b) and the closed loop (c) through the firmware.
    void provesTheCardThroughTheFirmware() {
        const cards::ModelCard& card = cards::k2n2222;
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        const QString clockPath = app->dir.filePath("hil-clock");
        hil.start(BJT_HIL,
                  {"--link", app->boardPath(), "--firmware", BJT_FIRMWARE_ELF, "--adc-noise",
                   "input", "--clock-file", clockPath, "--model", card.text});
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app->boardPath()).isSymLink(), 10000);
        clock = std::make_unique<SimulatedClock>(clockPath);
        QVERIFY2(clock->ok(), qPrintable("no clock file " + clockPath));
        platform::setTickSourceForTests([this] { return clock->milliseconds(); });
        app->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(app->errors.join('|')));

        QElapsedTimer wall;
        wall.start();
        const QString record = app->dir.filePath(QString(card.part) + "-hil.csv");
        recordBothSweeps(record);
        qInfo("both sweeps on the firmware: %.1f s", wall.elapsed() / 1000.0);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        keepResults(record);

        const CardProof p = proveCard(BJT_REPORT, record, card.text);
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join("; ")));
        qInfo("%s", qPrintable(p.table(QString(card.part) + " on bjt-hil: " + card.text)));
        QVERIFY2(p.measuredHfeFailures().isEmpty(), qPrintable(p.measuredHfeFailures().join("; ")));
        QVERIFY2(p.modelFailures().isEmpty(), qPrintable(p.modelFailures().join("; ")));
        QVERIFY2(p.loopFailures().isEmpty(), qPrintable(p.loopFailures().join("; ")));
    }
};

QTEST_MAIN(TestCardProofHil)
#include "tst_card_proof_hil.moc"
