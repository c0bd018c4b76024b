// The measurement record read back: per point the mean of the counts that got a reply, not
// truncated; the refused forms, each naming its line and field; the lost readings counted;
// hFE against IC near the circuit's own, and the results table of "Analisi 1" it gives.
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "report/analysis.h"
#include "report/gain_curve.h"
#include "report/record.h"
#include "sweep/sweep_grid.h"
#include "tests/support/simulated_record.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

namespace {

// Step 0, point 50; the second VCE reading and the last VBE reading got no reply.
const QByteArray kRow =
    "1,0,50,250,40,6100,900,901,901,900,901,700,,700,701,700,"
    "220,221,221,220,221,130,131,130,131,\n";

double volts(double meanCounts) { return meanCounts * 5.0 / 1023.0; }

bjtsim::CircuitParams board() { return testing::transistorParams(1.8e-14, 300, 1.0, 60); }

}  // namespace

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void recognisedByItsFirstLine();
    void meansOfTheRepliesUnrounded();
    void refuses_data();
    void refuses();
    void lostReadingsCounted();
    void gainNearTheCircuits();
    void abandonedSweepLeavesItsMissingPointsEmpty();
    void stepLevelsFromTheFlatRegion_data();
    void stepLevelsFromTheFlatRegion();
};

void TestRecord::recognisedByItsFirstLine() {
    QVERIFY(looksLikeRecord(testing::recordHead()));
    QVERIFY(looksLikeRecord("\xEF\xBB\xBF" + testing::recordHead()));
    QVERIFY(!looksLikeRecord(formatResults(ResultsTable())));
    QVERIFY(!looksLikeRecord("# BJT measurement"));
}

void TestRecord::meansOfTheRepliesUnrounded() {
    const Record r = parseRecord(testing::recordHead() + kRow, QStringLiteral("r.csv"));
    QCOMPARE(r.points.size(), size_t(1));
    QCOMPARE(r.lostReadings, 2);
    QCOMPARE(r.pointsWithLoss, 1);
    QCOMPARE(r.sweeps.size(), size_t(2));
    QCOMPARE(r.sweeps[0].name, QStringLiteral("Analisi 1"));
    QCOMPARE(r.sweeps[1].state, QStringLiteral("complete"));
    const RecordPoint& p = r.points[0];
    QCOMPARE(p.timeMs, qint64(6100));
    QCOMPARE(p.lost, 2);
    const double vu = volts(4503 / 5.0), vce = volts(2801 / 4.0);
    const double vi = volts(1103 / 5.0), vbe = volts(522 / 4.0);
    QCOMPARE(p.vceV, vce);
    QCOMPARE(p.vbeV, vbe);
    QCOMPARE(p.icmA, (vu - vce) / 330 * 1e3);
    QCOMPARE(p.ibmA, (vi - vbe) / 56000 * 1e3);
    // The program's whole-count means, the lost reading as 0, would give 220 - 104 counts.
    QVERIFY(std::fabs(p.ibmA - volts(220 - 104) / 56000 * 1e3) > 1e-4);
    const ResultsTable t = recordTable(r);
    QCOMPARE(t.ib(0), p.ibmA);
    QCOMPARE(t.vce(0, kPoints - 1), p.vceV);
    QVERIFY(std::isnan(t.vce(1, 0)));
}

void TestRecord::refuses_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray head = testing::recordHead();
    QTest::newRow("not a record") << QByteArray("0.6;0.1;\n")
                                  << "r.csv: line 1: a measurement record starts";
    QTest::newRow("no format line")
        << QByteArray("# BJT measurement record\n# program: bjt\n")
        << "r.csv: line 2: the second line of a record is \"# format: N\"";
    QTest::newRow("unknown format")
        << testing::recordHead(2) + kRow << "r.csv: line 2: unknown record format \"2\"";
    QTest::newRow("no header row") << QByteArray(head).replace("sweep,step,point,", "") + kRow
                                   << "r.csv: line 13: the header row";
    QTest::newRow("header only, then the end")
        << head.left(head.indexOf("sweep,step")) << "r.csv: line 13: the header row";
    QTest::newRow("a field short") << head + kRow.left(kRow.lastIndexOf(',')) + "\n"
                                   << "r.csv: line 14: 25 fields; a record row has 26";
    QTest::newRow("a field more") << head + kRow.chopped(1) + ",1\n"
                                  << "r.csv: line 14: 27 fields; a record row has 26";
    QTest::newRow("a blank line among the rows")
        << head + kRow + "\n" + kRow << "r.csv: line 15: 1 field; a record row has 26";
    QTest::newRow("count above 1023") << head + QByteArray(kRow).replace(",900,", ",1024,")
                                      << "r.csv: line 14, field 7: \"1024\" is not a count";
    QTest::newRow("negative count") << head + QByteArray(kRow).replace(",130,", ",-1,")
                                    << "r.csv: line 14, field 22: \"-1\" is not a count";
    QTest::newRow("count with a fraction") << head + QByteArray(kRow).replace(",220,", ",220.5,")
                                           << "r.csv: line 14, field 17: \"220.5\" is not";
    QTest::newRow("step 8") << head + QByteArray(kRow).replace("1,0,50,", "1,8,50,")
                            << "r.csv: line 14, field 2: \"8\" is not a step from 0 to 7";
    QTest::newRow("sweep 3") << head + QByteArray(kRow).replace("1,0,50,", "3,0,50,")
                             << "r.csv: line 14, field 1: \"3\" is not a sweep from 1 to 2";
    QTest::newRow("a bad sweep state")
        << QByteArray(head).replace("\"Analisi 2\" complete", "\"Analisi 2\" half") + kRow
        << "r.csv: line 11: the sweep's state is \"half\"";
}

void TestRecord::refuses() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseRecord(text, QStringLiteral("r.csv"));
        QFAIL("parsed");
    } catch (const ParseError& e) {
        const QString got = QString::fromStdString(e.what());
        QVERIFY2(got.startsWith(message), qPrintable(got));
        QVERIFY(!got.contains('\n'));
    }
}

void TestRecord::lostReadingsCounted() {
    testing::RecordOptions o;
    o.loseEvery = 97;
    const Record r = parseRecord(testing::simulatedRecord(board(), o), QStringLiteral("r.csv"));
    QCOMPARE(r.points.size(), size_t(450));
    QCOMPARE(r.lostReadings, 450 * 20 / 97);
    int lost = 0;
    for (const RecordPoint& p : r.points) lost += p.lost;
    QCOMPARE(lost, r.lostReadings);
    // A lost reply no longer drags its point down: every step keeps all its flat points.
    const Analysis a = analyse(recordTable(r));
    for (const StepFigures& s : a.steps) QCOMPARE(s.flatLeftOut, 0);
    QVERIFY(a.model.valid());
}

void TestRecord::gainNearTheCircuits() {
    const Record r = parseRecord(testing::simulatedRecord(board()), QStringLiteral("r.csv"));
    const std::vector<GainPoint> gain = gainCurve(r);
    const bjtsim::CircuitModel circuit(board());
    int fromTwo = 0;
    for (const GainPoint& g : gain) {
        const RecordPoint& p = *std::find_if(r.points.begin(), r.points.end(), [&](auto& q) {
            return q.sweep == g.sweep && q.step == g.step && q.point == g.point;
        });
        const bjtsim::OperatingPoint truth =
            circuit.operatingPoint(uint8_t(p.dutyVu), uint8_t(p.dutyVi));
        // IB's drop is the difference of two rounded channels (up to a count apart) with the
        // board's +-1 count of noise on each reading (0.52 counts RMS on the difference of two
        // means of five): a count and four sigmas of it, and 1 % for IC.
        const double ibCounts = g.ibmA * 56000 * 1023 / 5e3;
        const double bound = 3.1 / ibCounts + 0.01;
        QVERIFY2(std::fabs(g.hfe / (truth.ic / truth.ib) - 1) < bound,
                 qPrintable(QStringLiteral("sweep %1 step %2 point %3: %4 against %5")
                                .arg(g.sweep)
                                .arg(g.step)
                                .arg(g.point)
                                .arg(g.hfe)
                                .arg(truth.ic / truth.ib)));
        QVERIFY(g.sweep == 2 || g.vceV >= kFlatFromVce);
        QCOMPARE(g.active, g.vceV >= kFlatFromVce);
        fromTwo += g.sweep == 2 ? 1 : 0;
    }
    QVERIFY(fromTwo > 30);
    QVERIFY2(gain.size() > 150, qPrintable(QString::number(gain.size())));
}

void TestRecord::abandonedSweepLeavesItsMissingPointsEmpty() {
    testing::RecordOptions o;
    o.sweepOnePoints = 175;  // three steps and a half
    o.sweepTwo = false;
    const Record r = parseRecord(testing::simulatedRecord(board(), o), QStringLiteral("r.csv"));
    QCOMPARE(r.sweeps.size(), size_t(1));
    QCOMPARE(r.sweeps[0].state, QStringLiteral("abandoned"));
    const ResultsTable t = recordTable(r);
    QVERIFY(std::isfinite(t.ib(2)));
    QVERIFY(std::isnan(t.ib(3)));
    QVERIFY(std::isfinite(t.vce(3, 24)));
    QVERIFY(std::isnan(t.vce(3, 25)));
    const Analysis a = analyse(t);
    QVERIFY(std::isfinite(a.steps[2].hfe));
    QVERIFY(std::isnan(a.steps[3].hfe));
}

void TestRecord::stepLevelsFromTheFlatRegion_data() {
    QTest::addColumn<uint32_t>("seed");
    for (uint32_t seed : {1u, 2u, 3u, 4u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

// With the converter's noise at its input, a step's VBE and IB are the means over its flat
// region: where that holds 30 points or more, within 0.15 count of the circuit's, where the five readings of its last point alone
// leave about 0.35 count RMS of the base resistor's drop (1 % of IB at the lowest step).
void TestRecord::stepLevelsFromTheFlatRegion() {
    QFETCH(uint32_t, seed);
    bjtsim::CircuitParams params = board();
    params.noiseAt = bjtsim::AdcNoise::Input;
    params.seed = seed;
    testing::RecordOptions o;
    o.sweepTwo = false;
    const ResultsTable t =
        recordTable(parseRecord(testing::simulatedRecord(params, o), QStringLiteral("r.csv")));
    params.noise = false;
    const bjtsim::CircuitModel circuit(params);
    const double count = 5.0 / 1023;
    int active = 0;
    for (int step = 0; step < kSteps; ++step) {
        int flat = 0;
        for (int j = 0; j < kPoints; ++j) flat += t.vce(step, j) >= kFlatFromVce ? 1 : 0;
        if (flat < 30) continue;
        ++active;
        const bjtsim::OperatingPoint truth =
            circuit.operatingPoint(250, uint8_t(sweep::baseDuty(step)));
        const double ibCounts = (t.ib(step) * 1e-3 - truth.ib) * 56000 / count;
        const double vbeCounts = (t.vbe(step) - truth.vbe) / count;
        QVERIFY2(std::fabs(ibCounts) < 0.15 && std::fabs(vbeCounts) < 0.15,
                 qPrintable(QStringLiteral("step %1: IB off by %2 counts, VBE by %3")
                                .arg(step)
                                .arg(ibCounts)
                                .arg(vbeCounts)));
    }
    QVERIFY(active >= 2);
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
