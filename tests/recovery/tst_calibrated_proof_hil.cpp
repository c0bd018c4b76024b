// The calibrated user's run through the very firmware a user flashes: bjt-hil with RC 335 ohm and
// RB 55.1 kohm, its chip's own 1.1 V reference (simavr's, exact) read against its supply. The
// calibration in the window "Calibrazione" at --vcc 4.95 (the supply typed in the user's own
// numbers, the reference read, the resistors typed as measured: bjt-hil's socket holds a
// transistor only), then bjt-hil restarted at --vcc 4.80 with a card in the socket, the program
// started again from the configuration file, both sweeps, "Salva misure...", and the record held
// to the card with its own circuit and missed with the nominal one (calibrated_run.h). The
// program's ticks follow bjt-hil's simulated time, as in tst_card_proof_hil.
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "link/calibration_file.h"
#include "link/calibration_window.h"
#include "tests/firmware/simulated_clock.h"
#include "tests/recovery/calibrated_run.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/model_cards.h"

namespace {

using namespace calibrated;

const cards::ModelCard& kCard = cards::k2n2222;

// The chip's converter floors: its reference reads floor(1100 * 1023 / supply), 227 at 4.95 V and
// 234 at 4.80 V, so the reference calibrated at 4.95 V gives 4.8019 V; a count either way is
// 20 mV.
constexpr double kSupplyBoundV = 0.015;

}  // namespace

class TestCalibratedProofHil : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<SimulatedClock> clock;
    QProcess hil;
    QString record;

    // bjt-hil at a supply, the program's ticks on its clock, the windows made.
    void startRun(double vcc, const QStringList& extra) {
        QFile::remove(fx->boardPath());
        const QString clockPath = fx->dir.filePath("hil-clock");
        hil.start(BJT_HIL, QStringList{"--link", fx->boardPath(), "--firmware", BJT_FIRMWARE_ELF,
                                       "--clock-file", clockPath, "--vcc", QString::number(vcc)} +
                               kResistors + extra);
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fx->boardPath()).isSymLink(), 10000);
        clock = std::make_unique<SimulatedClock>(clockPath);
        QVERIFY2(clock->ok(), qPrintable("no clock file " + clockPath));
        platform::setTickSourceForTests([this] { return clock->milliseconds(); });
        fx->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(fx->errors.join('|')));
    }
    void endRun() {
        fx->destroyWindows();  // closes the port before the line goes
        platform::setTickSourceForTests({});
        clock.reset();
        if (hil.state() != QProcess::NotRunning) {
            hil.terminate();
            if (!hil.waitForFinished(10000)) hil.kill(), hil.waitForFinished(5000);
        }
    }
    CalibrationWindow* window() const { return FormArduSerCom->CalibrationWindow1; }

private slots:
    void initTestCase() {
        fx = std::make_unique<AppFixture>();
        fx->writeConnectedIni();
    }
    void cleanupTestCase() {
        endRun();
        fx.reset();
    }

    // The calibration at 4.95 V, the resistors typed.
    void calibratesAtOneSupply() {
        startRun(kCalibrationSupplyV, {});
        if (QTest::currentTestFailed()) return;
        FormArduSerCom->Show();
        QTest::mouseClick(FormArduSerCom->ButtonCalibration, Qt::LeftButton);
        QVERIFY(window());
        type(window()->EditSupply, QLocale::system().toString(kCalibrationSupplyV, 'f', 2));
        QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window()->Reading(), 60000);
        type(window()->EditRC, "335");
        type(window()->EditRB, "55100");
        qInfo("the window shows: %s", qPrintable(window()->LabelReference->text()));
        QTest::mouseClick(window()->ButtonOK, Qt::LeftButton);
        QVERIFY2(window()->isHidden(), qPrintable(window()->LabelStatus->text()));
        QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('|')));
        endRun();
        const boardlink::StoredCalibration stored = boardlink::readCalibration(fx->iniPath());
        QVERIFY2(stored.calibration, contents(fx->iniPath()).constData());
        QCOMPARE(stored.calibration->supplyVolts, kCalibrationSupplyV);
        QCOMPARE(stored.calibration->collectorOhms, kCollectorOhms);
        QCOMPARE(stored.calibration->baseOhms, kBaseOhms);
        qInfo("stored: bandgap %.5f V (the chip's 1.100 as its floored count at 4.95 V gives it)",
              stored.calibration->bandgapVolts);
    }

    // bjt-hil at 4.80 V with the card, the program started again from the stored calibration.
    void sweepsAtAnotherSupply() {
        QVERIFY(boardlink::readCalibration(fx->iniPath()).calibration);
        startRun(kRunSupplyV, {"--model", kCard.text});
        if (QTest::currentTestFailed()) return;
        QVERIFY2(FormArduSerCom->LabelCalibration->text().startsWith("Calibrata: rif. "),
                 qPrintable(FormArduSerCom->LabelCalibration->text()));
        const QString path = fx->dir.filePath("calibrated-hil.csv");
        QElapsedTimer wall;
        wall.start();
        recordBothSweeps(path);
        qInfo("both sweeps on the firmware: %.1f s", wall.elapsed() / 1000.0);
        QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('|')));
        endRun();
        QVERIFY(QFileInfo(path).isFile());
        keepResults(path);
        record = path;
    }

    void recordsTheSupplyOfEachSweep() {
        if (record.isEmpty()) QSKIP("no record");
        checkSupplies(record, kSupplyBoundV);
    }

    void theRecordGivesTheCardBack() {
        if (record.isEmpty()) QSKIP("no record");
        checkCardBack(BJT_REPORT, record, kCard.part, kCard.text);
    }
};

QTEST_MAIN(TestCalibratedProofHil)
#include "tst_calibrated_proof_hil.moc"
