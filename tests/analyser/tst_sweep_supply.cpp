// Each sweep reads the chip's reference against the supply before its first point and after
// its last, and its record says what supply that gives with the board's calibration; a board
// that does not answer the reference is swept as before, and the link window's line says once
// that the supply is not tracked. The readouts keep the nominal circuit unless told. Against
// a board whose replies the test writes, on the fast test clock.
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/format.h"
#include "report/record.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

namespace {

constexpr double kFast = 50.0;          // program ticks per real millisecond
constexpr int kReferenceReadings = 16;  // of the chip's reference, before and after a sweep

using Line = boardlink::BoardWatch::Line;
using Reference = std::optional<double>;

QString local(const char* text) {
    return QString::fromLatin1(text).replace('.', platform::userDecimalSeparator());
}

QStringList readouts() {
    return {Form1->VU->text(), Form1->Vce->text(), Form1->Ic->text(),
            Form1->VI->text(), Form1->VBE->text(), Form1->IB->text()};
}

sweep::CircuitCalibration calibration() {
    sweep::CircuitCalibration c;
    c.bandgapVolts = 1.08;
    c.collectorOhms = 335;
    c.baseOhms = 55100;
    c.supplyVolts = 4.95;
    return c;
}

// The header line of one sweep's supply.
QByteArray supplyLine(const QByteArray& text, int sweep) {
    const QByteArray key = "# supply: " + QByteArray::number(sweep) + ' ';
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key)) return line;
    return QByteArray();
}

int countOf(const QList<QByteArray>& frames, const QByteArray& frame) {
    return int(std::count(frames.begin(), frames.end(), frame));
}

}  // namespace

class TestSweepSupply : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ScriptedBoard> board;
    std::atomic<bool> answersReference{true};
    std::atomic<int> referenceReads{0};

    // A board that reads every point alike (VU 512, VCE 200, VI 300, VBE 140) and its
    // reference 230 for the readings before a sweep, 231 from then on.
    void start(bool reference) {
        platform::setTickSpeedForTests(kFast);
        answersReference = reference;
        referenceReads = 0;
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        board->setResponder([this](const QByteArray& frame) -> QByteArray {
            if (frame[0] != 'A') return "K";
            switch (frame[1]) {
                case '0':
                    return wire::count(512);
                case '1':
                    return wire::count(200);
                case '2':
                    return wire::count(300);
                case '3':
                    return wire::count(140);
                case '>':
                    if (!answersReference) return QByteArray();
                    return wire::count(referenceReads++ < kReferenceReadings ? 230 : 231);
                default:
                    return QByteArray();
            }
        });
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
    }

    void sweep(int number) {
        if (number == 1) {
            Form1->Button3Click();
        } else {
            Form1->TrackBar1->setPosition(250);
            Form1->Button4Click();
        }
    }

private slots:
    void cleanup() {
        app.reset();
        board.reset();
    }

    void referenceReadAroundEachSweep_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<QByteArray>("line");
        const QByteArray read = " reference_before=230.00 reference_after=231.00 ";
        QTest::newRow("Analisi 1, calibrated")
            << 1 << true << "# supply: 1" + read + "supply_v=4.7932 from=reference";
        QTest::newRow("Analisi 2, calibrated")
            << 2 << true << "# supply: 2" + read + "supply_v=4.7932 from=reference";
        QTest::newRow("Analisi 2, no calibration")
            << 2 << false << "# supply: 2" + read + "supply_v=5.000 from=nominal";
    }
    void referenceReadAroundEachSweep() {
        QFETCH(int, number);
        QFETCH(bool, calibrated);
        QFETCH(QByteArray, line);
        start(true);
        if (calibrated) Form1->setCalibration(calibration());
        board->clear();
        sweep(number);
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(number), analyser::MeasurementRecord::State::Complete);
        // The readings before the first point's, as many after the last point's.
        const QList<QByteArray> frames = board->frames();
        const int first = int(frames.indexOf("A0")), last = int(frames.lastIndexOf("A3"));
        QVERIFY(first > 0);
        QCOMPARE(countOf(frames.mid(0, first), "A>"), kReferenceReadings);
        QCOMPARE(countOf(frames.mid(last), "A>"), kReferenceReadings);
        QCOMPARE(countOf(frames, "A>"), 2 * kReferenceReadings);
        QCOMPARE(frames.mid(last + 1, kReferenceReadings),
                 QList<QByteArray>(kReferenceReadings, "A>"));
        QCOMPARE(record.reference(number, false), Reference(230));
        QCOMPARE(record.reference(number, true), Reference(231));
        QCOMPARE(record.supplyOf(number),
                 calibrated ? Reference(1.08 * 1023 / 230.5) : Reference());
        const QByteArray text = record.text("bjt", QDateTime::currentDateTimeUtc());
        QCOMPARE(supplyLine(text, number), line);
        QVERIFY(text.contains(calibrated ? "# collector_resistor_ohm: 335\n"
                                           "# base_resistor_ohm: 55100\n"
                                         : "# collector_resistor_ohm: 330\n"
                                           "# base_resistor_ohm: 56000\n"));
        QVERIFY(text.contains(calibrated ? "# calibration: reference_v=1.0800 supply_v=4.950\n"
                                         : "# calibration: none\n"));
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::None);
    }

    // A firmware without the reference: one unanswered reading before and one after, the
    // supply taken as nominal and said so in the record, and once under the link window's pages.
    void unansweredReferenceIsSaidOnce_data() {
        QTest::addColumn<bool>("calibrated");
        QTest::newRow("no calibration") << false;
        QTest::newRow("calibrated") << true;
    }
    void unansweredReferenceIsSaidOnce() {
        QFETCH(bool, calibrated);
        start(false);
        if (calibrated) Form1->setCalibration(calibration());
        QList<Line> said;
        connect(FormArduSerCom->boardWatch, &boardlink::BoardWatch::lineChanged, this,
                [&said](Line line) { said.append(line); });
        board->clear();
        sweep(2);
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(2), analyser::MeasurementRecord::State::Complete);
        QCOMPARE(countOf(board->frames(), "A>"), 2);
        QCOMPARE(record.reference(2, false), Reference());
        QCOMPARE(record.reference(2, true), Reference());
        QCOMPARE(record.supplyOf(2), Reference());
        QCOMPARE(supplyLine(record.text("bjt", QDateTime::currentDateTimeUtc()), 2),
                 QByteArray("# supply: 2 reference_before= reference_after= supply_v=5.000 "
                            "from=nominal"));
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::SupplyNotTracked);
        QVERIFY(FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
        QVERIFY(FormArduSerCom->boardLine->text().contains("Alimentazione non misurata"));
        // The points were measured as ever.
        QCOMPARE(readouts(), (QStringList{local(" 2.502"), local(" 0.978"), local("4.621"),
                                          local(" 1.466"), local(" 0.684"), local("  0.0140")}));
        sweep(2);
        QCOMPARE(countOf(board->frames(), "A>"), 4);
        QCOMPARE(said, QList<Line>{Line::SupplyNotTracked});
    }

    // bjt-report's reader skips the lines it does not know: a record with the circuit's lines
    // reads to the same sweeps and counts as the same record without them.
    void readerReadsTheRecordAsBefore() {
        start(true);
        Form1->setCalibration(calibration());
        sweep(2);
        const QByteArray text =
            Form1->measurementRecord().text("bjt 1.0", QDateTime::currentDateTimeUtc());
        QByteArray plain;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith("# calibration:") || line.startsWith("# supply:")) continue;
            plain += line + '\n';
        }
        plain.chop(1);
        plain.replace("# collector_resistor_ohm: 335\n# base_resistor_ohm: 55100\n",
                      "# collector_resistor_ohm: 330\n# base_resistor_ohm: 56000\n");
        QCOMPARE(plain.count('\n'), text.count('\n') - 2);
        QVERIFY(!plain.contains("_ohm: 335") && !plain.contains("_ohm: 55100"));
        const bjtreport::Record read = bjtreport::parseRecord(text, "r.csv");
        const bjtreport::Record before = bjtreport::parseRecord(plain, "r.csv");
        QCOMPARE(read.sweeps.size(), size_t(1));
        QCOMPARE(read.sweeps.size(), before.sweeps.size());
        QCOMPARE(read.points.size(), size_t(50));
        QCOMPARE(read.points.size(), before.points.size());
        QCOMPARE(read.lostReadings, before.lostReadings);
        for (size_t i = 0; i < read.points.size(); ++i) {
            const bjtreport::RecordPoint &a = read.points[i], &b = before.points[i];
            QCOMPARE(a.count, b.count);
            QCOMPARE(a.dutyVi, b.dutyVi);
            QCOMPARE(a.point, b.point);
        }
    }

    // Told to use the calibration, the readouts convert with its resistors and the supply of
    // the latest reading of the reference: 1.08 V x 1023 / 231 after the sweep.
    void readoutsFollowTheLatestReference_data() {
        QTest::addColumn<bool>("told");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("not told") << false << QStringList{local(" 2.502"), local(" 0.978"),
                                                          local("4.621"),  local(" 1.466"),
                                                          local(" 0.684"), local("  0.0140")};
        QTest::newRow("told") << true
                              << QStringList{local(" 2.394"), local(" 0.935"), local("4.354"),
                                             local(" 1.403"), local(" 0.655"), local("  0.0136")};
    }
    void readoutsFollowTheLatestReference() {
        QFETCH(bool, told);
        QFETCH(QStringList, expected);
        start(true);
        Form1->setCalibration(calibration());
        Form1->setUseCalibrationForReadouts(told);
        sweep(2);
        for (int run = 0; run < 5; ++run) Form1->Timer1Timer();
        QCOMPARE(readouts(), expected);
        const double vce = told ? 200 * (1.08 * 1023 / 231) / 1023 : 1000.0 / 1023;
        QVERIFY2(std::abs(Form1->MeasVCE - vce) < 1e-12,
                 qPrintable(QString::number(Form1->MeasVCE)));
    }
};

QTEST_MAIN(TestSweepSupply)
#include "tst_sweep_supply.moc"
