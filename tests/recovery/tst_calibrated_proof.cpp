// A calibrated user's run, end to end, on a board whose supply and resistors are not the nominal
// ones (RC 335 ohm, RB 55.1 kohm, the chip's reference 1.080 V): the calibration made in the
// window "Calibrazione" while the board runs at 4.95 V (the multimeter's 4.95 typed in the
// user's own numbers, the reference read, each resistor measured with a known one in the socket,
// "OK"); then the board at 4.80 V with a card in the socket, the program started again from the
// configuration file it stored, both sweeps and "Salva misure...". bjt-report on the record must
// hold the card's truth (tests/recovery/card_proof.h) with the record's own circuit, and miss VBE
// with the nominal one given in its place. Run under the C and an Italian locale.
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <memory>

#include "link/calibration_file.h"
#include "link/calibration_window.h"
#include "sim/pty_board.h"
#include "tests/recovery/card_proof.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/board_circuit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/model_cards.h"

namespace {

// The board's parts, the same at both supplies.
const QStringList kParts = {"--rc", "335", "--rb", "55100", "--bandgap", "1.080"};
constexpr double kCalibrationSupplyV = 4.95;  // the multimeter's figure
constexpr double kRunSupplyV = 4.80;
const cards::ModelCard& kCard = cards::kBc547b;

// Program ticks per real ms and the board's time scale alike, for the sweeps (as the card proof
// runs them); the calibration runs at the bench's own pace.
constexpr double kSpeed = 20.0;

// The supply the reference gives at a sweep: the mean of 8 readings of about 230 counts, each
// dithered by half a count (4 mV of supply RMS), against a reference measured from 64 of them.
constexpr double kSupplyBoundV = 0.015;
// With the nominal circuit given, VBE reads 5 / 4.80 of the truth, about 27 mV high.
constexpr double kNominalVbeMissV = 0.010;

void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// "# supply: N reference_before=C reference_after=C supply_v=V from=reference|nominal".
struct SweepSupply {
    double volts = std::nan("");
    QString from;
};
SweepSupply supplyOfSweep(const QByteArray& record, int sweep) {
    const QRegularExpression line(
        QString(R"(^# supply: %1 .*supply_v=([0-9.]+) from=(\w+)$)").arg(sweep),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(record));
    if (!m.hasMatch()) return {};
    return {m.captured(1).toDouble(), m.captured(2)};
}

sweep::Circuit runningBoard() {
    sweep::Circuit c;
    c.supplyVolts = kRunSupplyV;
    c.collectorOhms = 335;
    c.baseOhms = 55100;
    return c;
}

// The figures of one reading of the record, for the closing table.
QString summary(const QString& how, const CardProof& p) {
    double vbeWorst = 0, hfeWorst = 0, vbeMean = 0;
    for (const StepProof& s : p.steps) {
        vbeMean += (s.vbeModel - s.vbeTrue) / double(p.steps.size());
        if (std::fabs(s.vbeModel - s.vbeTrue) > std::fabs(vbeWorst)) vbeWorst = s.vbeModel - s.vbeTrue;
        if (std::fabs(s.hfeModel / s.hfeTrue - 1) > std::fabs(hfeWorst))
            hfeWorst = s.hfeModel / s.hfeTrue - 1;
    }
    return QString("%1: read at %2 V, RC %3, RB %4: model VBE off by %5 mV on average (worst %6),"
                   " model hFE worst %7 %, IC RMS %8 % (the card itself %9 %)")
        .arg(how)
        .arg(p.read.supplyVolts, 0, 'f', 4)
        .arg(p.read.collectorOhms, 0, 'f', 1)
        .arg(p.read.baseOhms, 0, 'f', 0)
        .arg(1000 * vbeMean, 0, 'f', 2)
        .arg(1000 * vbeWorst, 0, 'f', 2)
        .arg(100 * hfeWorst, 0, 'f', 2)
        .arg(100 * p.fitLoop.rms, 0, 'f', 2)
        .arg(100 * p.cardLoop.rms, 0, 'f', 2);
}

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
        o.circuit = boardCircuit(args);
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
        startBoard(kParts + QStringList{"--supply", QString::number(kRunSupplyV), "--model",
                                        kCard.text},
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
        const QByteArray text = contents(record);
        QVERIFY2(text.contains("\n# calibration: reference_v="), text.left(800).constData());
        for (int s = 1; s <= 2; ++s) {
            const SweepSupply supply = supplyOfSweep(text, s);
            qInfo("sweep %d: supply %.4f V from the %s, true %.2f V (%+.1f mV)", s, supply.volts,
                  qPrintable(supply.from), kRunSupplyV, 1000 * (supply.volts - kRunSupplyV));
            QCOMPARE(supply.from, QString("reference"));
            QVERIFY2(std::fabs(supply.volts - kRunSupplyV) <= kSupplyBoundV,
                     qPrintable(QString("sweep %1 at %2 V").arg(s).arg(supply.volts)));
        }
    }

    // Read with its own circuit, the record gives the card back within the bounds of a nominal
    // board; read with the nominal circuit given in its place, its VBE misses at every step.
    void theRecordGivesTheCardBack() {
        if (record.isEmpty()) QSKIP("no record");
        const CardProof p = proveCard(BJT_REPORT, record, kCard.text, {runningBoard(), {}});
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join("; ")));
        qInfo("%s", qPrintable(p.table(QString(kCard.part) + " calibrated, at 4.80 V")));
        QCOMPARE(p.report["circuit"]["source"].toString(), QString("reference"));
        const CardProof n = proveCard(BJT_REPORT, record, kCard.text,
                                      {runningBoard(), {"--supply", "5", "--rc", "330", "--rb", "56000"}});
        QVERIFY2(n.errors.isEmpty(), qPrintable(n.errors.join("; ")));
        qInfo("%s", qPrintable(n.table(QString(kCard.part) + " read with the nominal circuit")));
        qInfo("%s", qPrintable(summary("calibrated", p)));
        qInfo("%s", qPrintable(summary("nominal", n)));

        QVERIFY2(p.measuredHfeFailures().isEmpty(), qPrintable(p.measuredHfeFailures().join("; ")));
        QVERIFY2(p.modelFailures().isEmpty(), qPrintable(p.modelFailures().join("; ")));
        QVERIFY2(p.loopFailures().isEmpty(), qPrintable(p.loopFailures().join("; ")));
        QCOMPARE(n.read.supplyVolts, 5.0);
        for (const StepProof& s : n.steps)
            QVERIFY2(s.vbeModel - s.vbeTrue > kNominalVbeMissV,
                     qPrintable(QString("step %1: VBE %2 V read nominal, true %3 V")
                                    .arg(s.step)
                                    .arg(s.vbeModel)
                                    .arg(s.vbeTrue)));
    }
};

QTEST_MAIN(TestCalibratedProof)
#include "tst_calibrated_proof.moc"
