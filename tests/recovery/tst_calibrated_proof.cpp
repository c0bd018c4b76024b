// A calibrated user's run, end to end, on a board whose supply and resistors are not the nominal
// ones (RC 335 ohm, RB 55.1 kohm, the chip's reference 1.080 V): the calibration made in the
// window "Calibrazione" while the board runs at 4.95 V (the multimeter's 4.95 typed in the
// user's own numbers, the reference read, each resistor measured with a known one in the socket,
// "OK"); then the board at 4.80 V with a card in the socket, the program started again from the
// configuration file it stored, both sweeps and "Salva misure...". bjt-report on the record must
// hold the card's truth (tests/recovery/card_proof.h) with the record's own circuit, and miss VBE
// with the nominal one given in its place. Run under the C and an Italian locale.
#include <QFileInfo>
#include <QtTest>
#include <cmath>
#include <memory>

#include "link/calibration_file.h"
#include "link/calibration_window.h"
#include "sim/pty_board.h"
#include "tests/recovery/calibrated_run.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/circuit_with_options.h"
#include "tests/support/file_bytes.h"
#include "tests/support/model_cards.h"

namespace {

using namespace calibrated;

// The simulated board's parts, the same at both supplies: the resistors and the chip's reference.
const QStringList kParts = kResistors + QStringList{"--bandgap", "1.080"};
const cards::ModelCard& kCard = cards::kBc547b;

// Program ticks per real ms and the board's time scale alike, for the sweeps (as the card proof
// runs them); the calibration runs at the bench's own pace.
constexpr double kSpeed = 20.0;

// The supply the reference gives at a sweep: the mean of 8 readings of about 230 counts, each
// dithered by half a count (4 mV of supply RMS), against a reference measured from 64 of them.
constexpr double kSupplyBoundV = 0.015;

}  // namespace

class TestCalibratedProof : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<bjtsim::PtyBoard> board;
    QString record;

    void startBoard(const QStringList& args, double timeScale) {
        bjtsim::PtyBoardOptions o;
        o.linkPath = fx->boardPath().toStdString();
        o.timeScale = timeScale;
        o.circuit = circuitWithOptions(args);
        board = std::make_unique<bjtsim::PtyBoard>(o);
    }
    void endRun() {
        fx->destroyWindows();  // closes the port before the board goes
        board.reset();
        platform::setTickSpeedForTests(1.0);
    }
    CalibrationWindow* window() const { return FormArduSerCom->CalibrationWindow1; }
    void waitForReading() {
        QTRY_VERIFY_WITH_TIMEOUT(!window()->Reading(), 30000);
        QVERIFY2(window()->ButtonOK->isEnabled(), qPrintable(window()->LabelStatus->text()));
    }

private slots:
    void initTestCase() {
        fx = std::make_unique<AppFixture>();
        fx->writeConnectedIni();
    }
    void cleanupTestCase() {
        if (FormArduSerCom) endRun();
        fx.reset();
    }

    // The user's calibration at 4.95 V, stored in the program's configuration file.
    void calibratesAtOneSupply() {
        startBoard(kParts + QStringList{"--supply", QString::number(kCalibrationSupplyV),
                                        "--socket-resistor", "ce:1000"},
                   1.0);
        fx->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        FormArduSerCom->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormArduSerCom));
        QTest::mouseClick(FormArduSerCom->ButtonCalibration, Qt::LeftButton);
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));

        type(window()->EditSupply, QLocale::system().toString(kCalibrationSupplyV, 'f', 2));
        QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
        waitForReading();
        type(window()->EditKnownRC, "1000");
        QTest::mouseClick(window()->ButtonMeasureRC, Qt::LeftButton);
        waitForReading();
        board->setSocket(bjtsim::SocketPart::ResistorBE, 56000.0);
        type(window()->EditKnownRB, "56000");
        QTest::mouseClick(window()->ButtonMeasureRB, Qt::LeftButton);
        waitForReading();
        qInfo("the window shows: %s; RC %s, RB %s", qPrintable(window()->LabelReference->text()),
              qPrintable(window()->EditRC->text()), qPrintable(window()->EditRB->text()));
#ifdef BJT_SCREENSHOTS
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QDir().mkpath(BJT_SCREENSHOTS);
            const QString shot = QDir(BJT_SCREENSHOTS).filePath("calibrated_proof_window.png");
            QVERIFY(window()->grab().save(shot));
            qInfo("screenshot %s", qPrintable(shot));
        }
#endif
        QTest::mouseClick(window()->ButtonOK, Qt::LeftButton);
        QVERIFY(window()->isHidden());
        QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('|')));
        endRun();
        const boardlink::StoredCalibration stored = boardlink::readCalibration(fx->iniPath());
        QVERIFY2(stored.calibration, contents(fx->iniPath()).constData());
        QCOMPARE(stored.calibration->supplyVolts, kCalibrationSupplyV);
        qInfo("stored: bandgap %.5f V, RC %.2f ohm, RB %.1f ohm, supply %.3f V",
              stored.calibration->bandgapVolts, stored.calibration->collectorOhms,
              stored.calibration->baseOhms, stored.calibration->supplyVolts);
    }

    // The board at 4.80 V with the card in the socket, the program started again from the
    // stored calibration, both sweeps, the record saved.
    void sweepsAtAnotherSupply() {
        QVERIFY(boardlink::readCalibration(fx->iniPath()).calibration);
        platform::setTickSpeedForTests(kSpeed);
        startBoard(
            kParts + QStringList{"--supply", QString::number(kRunSupplyV), "--model", kCard.text},
            kSpeed);
        fx->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY2(FormArduSerCom->LabelCalibration->text().startsWith("Calibrata: rif. "),
                 qPrintable(FormArduSerCom->LabelCalibration->text()));
        record = fx->dir.filePath("calibrated.csv");
        QElapsedTimer wall;
        wall.start();
        recordBothSweeps(record);
        qInfo("both sweeps: %.1f s", wall.elapsed() / 1000.0);
        QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('|')));
        endRun();
        QVERIFY(QFileInfo(record).isFile());
        keepResults(record);
    }

    // Each sweep's supply from the reference, against the board's true 4.80 V.
    void recordsTheSupplyOfEachSweep() {
        if (record.isEmpty()) QSKIP("no record");
        checkSupplies(record, kSupplyBoundV);
    }

    void theRecordGivesTheCardBack() {
        if (record.isEmpty()) QSKIP("no record");
        checkCardBack(BJT_REPORT, record, kCard.part, kCard.text);
    }
};

QTEST_MAIN(TestCalibratedProof)
#include "tst_calibrated_proof.moc"
