// Parameter recovery through the very firmware a user flashes: one "Analisi 1" in the program
// on bjt-hil --model (the firmware ELF on a simulated ATmega328P wired to the circuit model,
// converter noise on), saved through "Salva con nome...", and bjt-report --json on the file
// within the bounds of the runs on the simulated board.
//
// bjt-hil's own pace swings with the host's load, so, as in the firmware's program test, it is
// held to real time (--throttle) and the program runs on the real clock: the sweep takes its
// full ~55 s.
#include <QProcess>
#include <QtTest>

#include "platform/save_dialog.h"
#include "tests/recovery/recovery_check.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"

class TestRecoveryHil : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    QProcess hil;

private slots:
    void cleanup() {
        app.reset();  // closes the port before the line goes
        if (hil.state() != QProcess::NotRunning) {
            hil.terminate();
            if (!hil.waitForFinished(10000)) hil.kill(), hil.waitForFinished(5000);
        }
        platform::setSaveDialogHookForTests({});
        ResultTable = {};
    }

    void badModelIsAUsageError() {
        QProcess bad;
        bad.start(BJT_HIL, {"--link", QDir::temp().filePath("never"), "--model", "BF=-3"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(bad.readAllStandardError());
        QVERIFY2(err.startsWith("bjt-hil: bad --model: BF=-3 is out of range"), qPrintable(err));
        QVERIFY(err.contains("usage:"));
    }

    void recoversTheTransistorThroughTheFirmware() {
        const TrueTransistor truth{"hil-B", 9.0e-15, 330, 1.02, 75};
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        hil.start(BJT_HIL, {"--link", app->boardPath(), "--firmware", BJT_FIRMWARE_ELF,
                            "--throttle", "--model", truth.card()});
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app->boardPath()).isSymLink(), 10000);
        app->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(app->errors.join('|')));

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        qInfo("Analisi 1 on the firmware: %.1f s", clock.elapsed() / 1000.0);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(Form2->Memo1->toPlainText().split('\n').size(), 51);

        const QString results = app->dir.filePath(truth.name + ".txt");
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return results; });
        Form2->SalvaConNome1->trigger();
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        keepResults(results);

        hil.terminate();
        QVERIFY(hil.waitForFinished(10000));
        qInfo("%s", hil.readAllStandardOutput().trimmed().split('\n').last().constData());
        QCOMPARE(hil.exitCode(), 0);  // the firmware never halted

        const Recovery r = checkRecovery(BJT_REPORT, results, truth);
        if (!r.fitted.isEmpty()) qInfo("%s", qPrintable(recoveryLine(truth, r)));
        QVERIFY2(r.failures.isEmpty(), qPrintable(truth.name + ": " + r.failures.join("; ")));
    }
};

QTEST_MAIN(TestRecoveryHil)
#include "tst_recovery_hil.moc"
