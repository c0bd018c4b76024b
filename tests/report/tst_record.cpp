// The measurement record read back: per point the mean of the counts that got a reply, not
// truncated; the refused forms, each naming its line and field; the lost readings counted;
// hFE against IC near the circuit's own, and the results table of "Analisi 1" it gives.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "report/analysis.h"
#include "report/gain_curve.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/sweep.h"
#include "report/sweep_file.h"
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

// A board whose supply sits low and whose resistors are off their nominal values.
bjtsim::CircuitParams offNominalBoard() {
    bjtsim::CircuitParams p = board();
    p.supply = 4.8;
    p.rc = 335;
    p.rb = 55100;
    return p;
}

// The record as the program writes it with a calibration: the resistors measured, and each
// sweep's supply as its reference readings gave it.
QByteArray withOwnCircuit(QByteArray record) {
    record.replace("# collector_resistor_ohm: 330\n", "# collector_resistor_ohm: 335\n");
    record.replace("# base_resistor_ohm: 56000\n", "# base_resistor_ohm: 55100\n");
    record.replace("# samples_per_point: 5\n",
                   "# samples_per_point: 5\n# calibration: reference_v=1.0800 supply_v=4.950\n");
    for (const char* n : {"1", "2"}) {
        const int from = record.indexOf(QByteArray("# sweep: ") + n);
        record.insert(record.indexOf('\n', from) + 1,
                      QByteArray("# supply: ") + n +
                          " reference_before=230.18 reference_after=230.18 supply_v=4.8000 "
                          "from=reference\n");
    }
    return record;
}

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
    void cutShortSaysWhatIsMissing_data();
    void cutShortSaysWhatIsMissing();
    void noReadingsNoFigures_data();
    void noReadingsNoFigures();
    void stepLevelsFromTheFlatRegion_data();
    void stepLevelsFromTheFlatRegion();
    void sweepsOfTwoRunsAreNeverJoined_data();
    void sweepsOfTwoRunsAreNeverJoined();
    void sweepTwoTooLowGivesNothingAndSaysWhy_data();
    void sweepTwoTooLowGivesNothingAndSaysWhy();
    void convertedWithItsOwnCircuit();
    void nominalCircuitMissesVbe();
    void nominalLinesReadAsBefore_data();
    void nominalLinesReadAsBefore();
    void circuitGivenInPlaceOfTheRecords();
    void summarySaysItsCircuit_data();
    void summarySaysItsCircuit();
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
    // Step 0, point 49: the point measured before kRow's.
    const QByteArray before = QByteArray(kRow).replace("1,0,50,250,", "1,0,49,245,");
    const QByteArray sweepTwoRow = QByteArray(kRow).replace("1,0,50,250,40,", "2,0,1,250,5,");
    QTest::newRow("a point twice")
        << head + kRow + kRow << "r.csv: line 15: sweep 1 step 0 point 50 again; line 14 has it";
    QTest::newRow("a point twice with other readings")
        << head + kRow + QByteArray(kRow).replace(",900,", ",870,")
        << "r.csv: line 15: sweep 1 step 0 point 50 again; line 14 has it already";
    QTest::newRow("a point twice, apart")
        << head + before + kRow + before
        << "r.csv: line 16: sweep 1 step 0 point 49 again; line 14 has it already";
    QTest::newRow("a point of sweep 2 twice")
        << head + sweepTwoRow + sweepTwoRow
        << "r.csv: line 15: sweep 2 point 1 again; line 14 has it already";
    QTest::newRow("points out of order")
        << head + kRow + before
        << "r.csv: line 15: sweep 1 step 0 point 49 after step 0 point 50 on line 14; a sweep's "
           "points come in the order measured";
    QTest::newRow("sweep 1 after sweep 2")
        << head + sweepTwoRow + kRow
        << "r.csv: line 15: a row of sweep 1 after one of sweep 2 on line 14";
    QTest::newRow("a sweep line twice")
        << QByteArray(head).replace("# sweep: 2 \"Analisi 2\"", "# sweep: 1 \"Analisi 1\"") + kRow
        << "r.csv: line 11: sweep 1 again; line 10 has it already";
    // Cut inside its last field, a count of 131 reads as 1, or, cut before it, as a reading
    // without a reply: a row without its line end is refused.
    QTest::newRow("cut inside the last count")
        << head + before + QByteArray(kRow).replace(",131,\n", ",131,1")
        << "r.csv: line 15: the file ends inside this row, without its line end";
    QTest::newRow("cut after the last comma")
        << head + before + kRow.chopped(1)
        << "r.csv: line 15: the file ends inside this row, without its line end";
    QTest::newRow("cut inside a count, blanks after it")
        << head + kRow.left(kRow.indexOf(",901,") + 2) + "  "
        << "r.csv: line 14: the file ends inside this row, without its line end";
    QTest::newRow("a taken line of sweep 3")
        << QByteArray(head).replace("settle_base_ms=300\n",
                                    "settle_base_ms=300\n# taken: 3 run=1\n") +
               kRow
        << "r.csv: line 12: \"3\" is not a sweep number from 1 to 2";
    QTest::newRow("a run that is no number")
        << QByteArray(head).replace("settle_base_ms=300\n",
                                    "settle_base_ms=300\n# taken: 2 run=x\n") +
               kRow
        << "r.csv: line 12: \"x\" is not a record run";
    QTest::newRow("a collector resistor of 0 ohm")
        << QByteArray(head).replace("collector_resistor_ohm: 330", "collector_resistor_ohm: 0") +
               kRow
        << "r.csv: line 5: \"0\" is not a resistance from 1 to 1e+08";
    QTest::newRow("a base resistor that is no number")
        << QByteArray(head).replace("base_resistor_ohm: 56000", "base_resistor_ohm: 56k") + kRow
        << "r.csv: line 6: \"56k\" is not a resistance";
    QTest::newRow("a supply of 50 V")
        << QByteArray(head).replace("settle_base_ms=300\n",
                                    "settle_base_ms=300\n# supply: 2 supply_v=50 from=nominal\n") +
               kRow
        << "r.csv: line 12: \"50\" is not a supply in volts from 1.8 to 5.5";
    QTest::newRow("a supply of nan")
        << QByteArray(head).replace("settle_base_ms=300\n",
                                    "settle_base_ms=300\n# supply: 2 supply_v=nan from=nominal\n") +
               kRow
        << "r.csv: line 12: \"nan\" is not a supply in volts";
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

namespace {

// The record's lines, each with its line end, the header's 13 first.
QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    for (QByteArray& l : lines) l += '\n';
    return lines;
}

QByteArray joined(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& l : lines) out += l;
    return out;
}

constexpr int kHeadLines = 13;

// Every count of `channel` (0 VU .. 3 VBE) of every row made empty, as a channel that never
// answered leaves it.
QByteArray withoutChannel(const QByteArray& text, int channel) {
    QList<QByteArray> lines = linesOf(text);
    for (int i = kHeadLines; i < lines.size(); ++i) {
        QList<QByteArray> f = lines[i].chopped(1).split(',');
        for (int k = 0; k < kSamplesPerPoint; ++k) f[6 + channel * kSamplesPerPoint + k].clear();
        lines[i] = f.join(',') + '\n';
    }
    return joined(lines);
}

}  // namespace

void TestRecord::cutShortSaysWhatIsMissing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("sweepOnePoints");
    QTest::addColumn<int>("sweepTwoPoints");
    QTest::addColumn<QString>("sweepOneLine");  // in the summary, after "  analisi 1 "
    QTest::addColumn<QString>("sweepTwoLine");
    QTest::addColumn<int>("firstStepNotMeasured");  // kSteps: every step measured
    const QList<QByteArray> lines = linesOf(testing::simulatedRecord(board()));
    QCOMPARE(lines.size(), kHeadLines + 450);
    QTest::newRow("head -n 212")
        << joined(lines.mid(0, 212)) << 199 << 0
        << "\"Analisi 1\" complete, 199 punti: incompleta, 199 dei suoi 400; 201 mancanti: passo "
           "3 punto 50 - passo 7 punto 50\n"
        << "\"Analisi 2\" complete, 0 punti: incompleta, 0 dei suoi 50; 50 mancanti: punto 1 - "
           "punto 50\n"
        << 3;
    QTest::newRow("half of sweep 2")
        << joined(lines.mid(0, kHeadLines + 425)) << 400 << 25
        << "\"Analisi 1\" complete, 400 punti\n"
        << "\"Analisi 2\" complete, 25 punti: incompleta, 25 dei suoi 50; 25 mancanti: punto 26 "
           "- punto 50\n"
        << kSteps;
    QList<QByteArray> holes = lines;
    holes.removeAt(kHeadLines + 400 - 1);          // step 7 point 50
    holes.removeAt(kHeadLines + 2 * kPoints + 9);  // step 2 point 10
    QTest::newRow("two points taken out")
        << joined(holes) << 398 << 50
        << "\"Analisi 1\" complete, 398 punti: incompleta, 398 dei suoi 400; 2 mancanti: passo 2 "
           "punto 10, passo 7 punto 50\n"
        << "\"Analisi 2\" complete, 50 punti\n"
        << 7;
    QList<QByteArray> abandoned = lines.mid(0, kHeadLines + 175);
    abandoned[9].replace("complete", "abandoned");
    abandoned.removeAt(10);  // no "Analisi 2"
    abandoned.removeAt(kHeadLines - 1 + 100);
    QTest::newRow("abandoned with a point taken out")
        << joined(abandoned) << 174 << -1
        << "\"Analisi 1\" abandoned, 174 punti; 1 mancanti: passo 2 punto 1\n"
        << QString() << 3;
}

// A sweep that lacks points is read as it is: marked short where it says "complete", the
// points it lacks named, and a step whose last point is missing is not measured, not saturated.
void TestRecord::cutShortSaysWhatIsMissing() {
    QFETCH(QByteArray, text);
    QFETCH(int, sweepOnePoints);
    QFETCH(int, sweepTwoPoints);
    QFETCH(QString, sweepOneLine);
    QFETCH(QString, sweepTwoLine);
    QFETCH(int, firstStepNotMeasured);
    Sweep s;
    s.fileName = QStringLiteral("r.csv");
    s.record = parseRecord(text, s.fileName);
    const Record& r = *s.record;
    QCOMPARE(r.sweeps[0].points, sweepOnePoints);
    QCOMPARE(r.sweeps[0].isShort(),
             sweepOnePoints < 400 && r.sweeps[0].state == QLatin1String("complete"));
    if (sweepTwoPoints >= 0) {
        QCOMPARE(r.sweeps.size(), size_t(2));
        QCOMPARE(r.sweeps[1].points, sweepTwoPoints);
        QCOMPARE(r.sweeps[1].isShort(), sweepTwoPoints < 50);
    } else {
        QCOMPARE(r.sweeps.size(), size_t(1));
    }
    s.table = recordTable(r);
    s.analysis = analyse(s.table, r);
    const QString summary = summaryText(s, QStringLiteral("Q"));
    QVERIFY2(summary.contains("  analisi 1 " + sweepOneLine), qPrintable(summary));
    if (!sweepTwoLine.isEmpty())
        QVERIFY2(summary.contains("  analisi 2 " + sweepTwoLine), qPrintable(summary));
    for (int step = firstStepNotMeasured; step < kSteps; ++step) {
        const StepFigures& st = s.analysis.steps[size_t(step)];
        QVERIFY2(st.reason.startsWith(QStringLiteral("nessuna VCE al suo ultimo punto")),
                 qPrintable(st.reason));
        QVERIFY(std::isnan(st.hfe));
    }
    const QJsonObject json = sweepJson(s, QStringLiteral("Q"));
    const QJsonArray sweeps = json["record"].toObject()["sweeps"].toArray();
    QCOMPARE(sweeps[0].toObject()["points"].toInt(), sweepOnePoints);
    QCOMPARE(sweeps[0].toObject()["short"].toBool(), r.sweeps[0].isShort());
    QCOMPARE(sweeps[0].toObject()["missing"].toArray().size(),
             qsizetype(r.sweeps[0].missing.size()));
    // Every step has its reason, null where its figures are there.
    for (const QJsonValue& v : json["steps"].toArray()) {
        const QJsonObject step = v.toObject();
        QVERIFY(step.contains("reason"));
        QCOMPARE(step["reason"].isNull(), !step["hfe"].isNull());
    }
}

void TestRecord::noReadingsNoFigures_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("reason");  // of every step
    QTest::newRow("VU") << 0 << "nessuna IC nella sua zona piatta: VU senza risposta lì";
    QTest::newRow("VCE") << 1 << "nessuna VCE al suo ultimo punto";
    QTest::newRow("VI") << 2 << "nessuna IB o VBE: VI o VBE senza risposta al suo ultimo punto";
    QTest::newRow("VBE") << 3 << "nessuna IB o VBE: VI o VBE senza risposta al suo ultimo punto";
}

// A channel that never answered gives no figure that needs it: each is missing with its reason,
// never a number (no Early voltage from a line of nothing, no r^2 of it), and the model says why
// there is none; "nan" is in neither the summary nor the JSON.
void TestRecord::noReadingsNoFigures() {
    QFETCH(int, channel);
    QFETCH(QString, reason);
    Sweep s;
    s.fileName = QStringLiteral("r.csv");
    s.record = parseRecord(withoutChannel(testing::simulatedRecord(board()), channel), s.fileName);
    QCOMPARE(s.record->lostReadings, 450 * kSamplesPerPoint);
    s.table = recordTable(*s.record);
    s.analysis = analyse(s.table, *s.record);
    for (const StepFigures& st : s.analysis.steps) {
        // A step saturated at its last point says so where VCE is there to say it.
        if (st.reason != QLatin1String("in saturazione al suo ultimo punto") || channel == 1)
            QVERIFY2(st.reason.startsWith(reason), qPrintable(st.reason));
        for (double v : {st.hfe, st.icmA, st.vafV, st.vafSigmaV, st.earlyR2, st.earlyRmsmA})
            QVERIFY(std::isnan(v));
    }
    QVERIFY(!s.analysis.model.valid());
    QVERIFY(!s.analysis.gummelPoon.ok());
    QVERIFY(!s.analysis.model.reason.isEmpty());
    const QString summary = summaryText(s, QStringLiteral("Q"));
    QVERIFY2(!summary.contains(QStringLiteral("nan"), Qt::CaseInsensitive), qPrintable(summary));
    QVERIFY2(!summary.contains(QStringLiteral("1000.00")), qPrintable(summary));
    QVERIFY2(
        summary.contains(QStringLiteral("  * nessun modello: ") + s.analysis.model.reason + '\n'),
        qPrintable(summary));
    const QJsonObject json = sweepJson(s, QStringLiteral("Q"));
    const QByteArray text = QJsonDocument(json).toJson();
    QVERIFY(!text.contains("nan"));
    const QJsonObject model = json["model"].toObject();
    QVERIFY(model["IS"].isNull());
    QVERIFY(model["NF"].isNull());
    QCOMPARE(model["reason"].toString(), s.analysis.model.reason);
    for (const QJsonValue& v : json["steps"].toArray()) {
        const QJsonObject step = v.toObject();
        QVERIFY(step["hfe"].isNull());
        QVERIFY(step["early_r2"].isNull());
        QVERIFY(!step["reason"].toString().isEmpty());
    }
}

void TestRecord::stepLevelsFromTheFlatRegion_data() {
    QTest::addColumn<uint32_t>("seed");
    for (uint32_t seed : {1u, 2u, 3u, 4u}) QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

// With the converter's noise at its input, a step's VBE and IB are the means over its flat
// region: where that holds 30 points or more, within 0.15 count of the circuit's, where the five
// readings of its last point alone leave about 0.35 count RMS of the base resistor's drop (1 % of
// IB at the lowest step).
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

namespace {

// Both sweeps, "Analisi 2" of another part (a third of the gain, ten times IS), taken in the
// record runs given; 0 is a record that does not say.
QByteArray twoParts(int runOne, int runTwo) {
    testing::RecordOptions o;
    o.sweepOneRun = runOne;
    o.sweepTwoRun = runTwo;
    QByteArray text = testing::simulatedRecord(board(), o);
    const QByteArray other =
        testing::simulatedRecord(testing::transistorParams(1.8e-13, 100, 1.0, 60), o);
    return text.left(text.indexOf("\n2,0,1,") + 1) + other.mid(other.indexOf("\n2,0,1,") + 1);
}

Sweep sweepOf(const QByteArray& text) { return readSweep(text, QStringLiteral("r.csv")); }

}  // namespace

void TestRecord::sweepsOfTwoRunsAreNeverJoined_data() {
    QTest::addColumn<int>("runOne");
    QTest::addColumn<int>("runTwo");
    QTest::addColumn<int>("setAside");
    QTest::newRow("one run") << 3 << 3 << 0;
    QTest::newRow("a record that does not say, read as before") << 0 << 0 << 0;
    QTest::newRow("Analisi 2 older") << 2 << 1 << 2;
    QTest::newRow("Analisi 1 older") << 1 << 2 << 1;
}

// "Cancella" between the sweeps: the older one is set aside and the figures and the model are
// those of the newer alone, to the last digit, with the summary and the JSON saying why.
void TestRecord::sweepsOfTwoRunsAreNeverJoined() {
    QFETCH(int, runOne);
    QFETCH(int, runTwo);
    QFETCH(int, setAside);
    const QByteArray text = twoParts(runOne, runTwo);
    const Sweep s = sweepOf(text);
    const Record& r = *s.record;
    QCOMPARE(r.setAsideSweep, setAside);
    QCOMPARE(r.sweeps.size(), size_t(2));
    QCOMPARE(r.sweeps[0].run, runOne);
    QCOMPARE(r.sweeps[1].run, runTwo);
    for (const RecordSweep& rs : r.sweeps) {
        QCOMPARE(rs.setAside, rs.number == setAside);
        QCOMPARE(rs.points, rs.gridPoints);  // every row read, those set aside too
    }
    for (const RecordPoint& p : r.points) QVERIFY(p.sweep != setAside);
    QCOMPARE(r.points.size(), size_t(setAside == 0 ? 450 : setAside == 1 ? 50 : 400));
    const QString summary = summaryText(s, QStringLiteral("Q"));
    QCOMPARE(summary.contains("è messa da parte"), setAside != 0);
    QCOMPARE(summary.contains("tutti quelli dell'analisi 2"), setAside != 2);
    const QJsonObject record = sweepJson(s, QStringLiteral("Q"))["record"].toObject();
    QCOMPARE(record["sweeps_joined"].toBool(), setAside == 0);
    QCOMPARE(record["set_aside_reason"].isNull(), setAside == 0);
    QCOMPARE(record["sweeps"].toArray()[0].toObject()["set_aside"].toBool(), setAside == 1);
    if (setAside == 0) return;
    QVERIFY2(summary.contains("dopo \"Cancella\""), qPrintable(summary));
    QVERIFY(record["set_aside_reason"].toString().startsWith(
        setAside == 1 ? "\"Analisi 1\" (serie di misure 1, iniziata 2026-12-17T12:00:00Z)"
                      : "\"Analisi 2\" (serie di misure 1, iniziata 2026-12-17T12:20:00Z)"));
    // The model is the newer sweep's alone: the same as from a record that holds it only.
    QList<QByteArray> kept;
    for (const QByteArray& line : text.split('\n'))
        if (!line.startsWith(QByteArray::number(setAside) + ",")) kept << line;
    Record alone = parseRecord(kept.join('\n'), QStringLiteral("r.csv"));
    QCOMPARE(alone.points.size(), r.points.size());
    const Analysis a = analyse(recordTable(alone), alone);
    QCOMPARE(spiceModelLine(s.analysis.gummelPoon, "Q"), spiceModelLine(a.gummelPoon, "Q"));
    if (setAside == 2) QVERIFY(s.analysis.gummelPoon.ok());
}

void TestRecord::sweepTwoTooLowGivesNothingAndSaysWhy_data() {
    QTest::addColumn<int>("collectorDuty");
    QTest::addColumn<bool>("ownCircuit");  // a board at 4.8 V whose record says so
    QTest::addColumn<QString>("said");
    QTest::newRow("at 0") << 0 << false
                          << "cursore del collettore a 0: il transistor senza alimentazione";
    QTest::newRow("at 20") << 20 << false
                           << "cursore del collettore a 20 (0.39 V di alimentazione)";
    QTest::newRow("at 20, at 4.8 V")
        << 20 << true << "cursore del collettore a 20 (0.38 V di alimentazione)";
    QTest::newRow("at 250") << 250 << false << QString();
}

// "Analisi 2" at a collector drive too low for any point to reach the forward-active region:
// the summary and the JSON say why it gives nothing, and never that the gain uses all of it.
void TestRecord::sweepTwoTooLowGivesNothingAndSaysWhy() {
    QFETCH(int, collectorDuty);
    QFETCH(bool, ownCircuit);
    QFETCH(QString, said);
    testing::RecordOptions o;
    o.sweepTwoCollectorDuty = collectorDuty;
    const Sweep s =
        sweepOf(ownCircuit ? withOwnCircuit(testing::simulatedRecord(offNominalBoard(), o))
                           : testing::simulatedRecord(board(), o));
    const QString summary = summaryText(s, QStringLiteral("Q"));
    const QJsonObject record = sweepJson(s, QStringLiteral("Q"))["record"].toObject();
    QCOMPARE(summary.contains("tutti quelli dell'analisi 2"), said.isEmpty());
    QCOMPARE(record["sweep2_reason"].isNull(), said.isEmpty());
    if (said.isEmpty()) {
        QVERIFY2(record["sweep2_forward_active_points"].toInt() > 10,
                 qPrintable(QString::number(record["sweep2_forward_active_points"].toInt())));
        return;
    }
    QCOMPARE(record["sweep2_forward_active_points"].toInt(), 0);
    QVERIFY2(summary.contains("\"Analisi 2\" non dà nulla: è stata eseguita con il " + said),
             qPrintable(summary));
    QVERIFY(record["sweep2_reason"].toString().contains(said));
}

// Read with the header's own circuit, every point of both sweeps is where the true circuit
// has it: VBE within a count, IC within two counts over the collector resistor.
void TestRecord::convertedWithItsOwnCircuit() {
    const Record r = parseRecord(withOwnCircuit(testing::simulatedRecord(offNominalBoard())),
                                 QStringLiteral("r.csv"));
    QVERIFY(r.calibrated);
    for (int n : {1, 2}) {
        const sweep::Circuit& c = r.circuitOf(n);
        QCOMPARE(c.supplyVolts, 4.8);
        QCOMPARE(c.collectorOhms, 335.0);
        QCOMPARE(c.baseOhms, 55100.0);
        QVERIFY(r.sweep(n)->supplyFromReference);
    }
    const bjtsim::CircuitModel circuit(offNominalBoard());
    const double count = 4.8 / 1023;
    int compared = 0;
    for (const RecordPoint& p : r.points) {
        // "Analisi 2" starts from the base drive the sweep before it left: its first points
        // are not settled yet in the record, whatever the circuit.
        if (p.sweep == 2 && p.point <= 5) continue;
        const bjtsim::OperatingPoint truth =
            circuit.operatingPoint(uint8_t(p.dutyVu), uint8_t(p.dutyVi));
        const QString where =
            QStringLiteral("sweep %1 step %2 point %3: ").arg(p.sweep).arg(p.step).arg(p.point);
        QVERIFY2(
            std::fabs(p.vbeV - truth.vbe) < count,
            qPrintable(where + QStringLiteral("VBE %1 against %2").arg(p.vbeV).arg(truth.vbe)));
        QVERIFY2(std::fabs(p.icmA - truth.ic * 1e3) < 2 * count / 335 * 1e3,
                 qPrintable(where + QStringLiteral("IC %1 against %2").arg(p.icmA).arg(truth.ic)));
        ++compared;
    }
    QCOMPARE(compared, 445);
}

// The same counts read as a record without its circuit (the nominal 5 V, 330 and 56000 ohm):
// VBE reads 5 / 4.8 of the truth, about 25 mV high at the steps' levels, and IC off by percents.
void TestRecord::nominalCircuitMissesVbe() {
    const Record r =
        parseRecord(testing::simulatedRecord(offNominalBoard()), QStringLiteral("r.csv"));
    QVERIFY(!r.calibrated);
    QVERIFY(r.circuitOf(1).isNominal());
    const bjtsim::CircuitModel circuit(offNominalBoard());
    double offmV = 0;
    int n = 0;
    for (const RecordPoint& p : r.points) {
        if (p.sweep != 1 || p.vceV < kFlatFromVce) continue;
        offmV += (p.vbeV - circuit.operatingPoint(uint8_t(p.dutyVu), uint8_t(p.dutyVi)).vbe) * 1e3;
        ++n;
    }
    QVERIFY(n > 100);
    offmV /= n;
    QVERIFY2(offmV > 20 && offmV < 32, qPrintable(QString::number(offmV)));
}

// A record without the circuit's lines, or with the nominal ones, reads as it always has.
void TestRecord::nominalLinesReadAsBefore_data() {
    QTest::addColumn<QByteArray>("added");
    QTest::newRow("no calibration") << QByteArray("# calibration: none\n");
    QTest::newRow("nominal supply") << QByteArray(
        "# calibration: none\n# supply: 1 reference_before= reference_after= "
        "supply_v=5.000 from=nominal\n");
    QTest::newRow("supply without a figure")
        << QByteArray("# supply: 1 reference_before= reference_after= supply_v= from=nominal\n");
}

void TestRecord::nominalLinesReadAsBefore() {
    QFETCH(QByteArray, added);
    const QByteArray head = testing::recordHead();
    QByteArray text = head;
    text.insert(text.indexOf("# columns:"), added);
    const Record before = parseRecord(head + kRow, QStringLiteral("r.csv"));
    const Record r = parseRecord(text + kRow, QStringLiteral("r.csv"));
    QVERIFY(r.circuitOf(1).isNominal());
    QVERIFY(!r.calibrated);
    QVERIFY(!r.sweep(1)->supplyFromReference);
    QCOMPARE(r.points.size(), size_t(1));
    QCOMPARE(r.points[0].vbeV, before.points[0].vbeV);
    QCOMPARE(r.points[0].icmA, before.points[0].icmA);
    QCOMPARE(r.points[0].ibmA, before.points[0].ibmA);
    QCOMPARE(r.points[0].vbeV, volts(522 / 4.0));
}

// A record made without calibration, given the circuit it ran on, converts as one that
// carries it; the lost readings are counted once still.
void TestRecord::circuitGivenInPlaceOfTheRecords() {
    const QByteArray text = testing::simulatedRecord(offNominalBoard());
    const Record own = parseRecord(withOwnCircuit(text), QStringLiteral("r.csv"));
    Record r = parseRecord(text, QStringLiteral("r.csv"));
    overrideCircuit(r, {4.8, 335, 55100});
    QVERIFY(r.circuitOverridden);
    QCOMPARE(r.points.size(), own.points.size());
    QCOMPARE(r.lostReadings, own.lostReadings);
    for (size_t k = 0; k < r.points.size(); ++k) {
        QCOMPARE(r.points[k].vbeV, own.points[k].vbeV);
        QCOMPARE(r.points[k].icmA, own.points[k].icmA);
        QCOMPARE(r.points[k].ibmA, own.points[k].ibmA);
    }
    // Only what is given replaces the record's own.
    Record part = parseRecord(withOwnCircuit(text), QStringLiteral("r.csv"));
    overrideCircuit(part, {0, 330, 0});
    QCOMPARE(part.circuitOf(2).supplyVolts, 4.8);
    QCOMPARE(part.circuitOf(2).collectorOhms, 330.0);
    QCOMPARE(part.circuitOf(2).baseOhms, 55100.0);
}

// The summary names the circuit the counts were converted with, in one line, and the JSON
// the same under "circuit".
void TestRecord::summarySaysItsCircuit_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<double>("givenSupply");  // 0: none given
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("supply");
    QTest::addColumn<double>("rc");
    QTest::addColumn<double>("rb");
    const QByteArray head = testing::recordHead();
    const QByteArray own = withOwnCircuit(head);
    QTest::newRow("calibrated")
        << own << 0.0
        << "  calibrato: alimentazione 4.800 V (dal riferimento), RC 335.0 ohm, RB 55.10 kohm\n"
        << "reference" << 4.8 << 335.0 << 55100.0;
    QTest::newRow("calibrated, the reference not read")
        << QByteArray(own).replace("supply_v=4.8000 from=reference", "supply_v=5.000 from=nominal")
        << 0.0 << "  calibrato: alimentazione 5.000 V (nominale), RC 335.0 ohm, RB 55.10 kohm\n"
        << "calibration" << 5.0 << 335.0 << 55100.0;
    QTest::newRow("two supplies")
        << QByteArray(own).replace(
               "2 reference_before=230.18 reference_after=230.18 "
               "supply_v=4.8000",
               "2 reference_before=229.80 reference_after= supply_v=4.8079")
        << 0.0
        << "  calibrato: alimentazione 4.800 V e 4.808 V (dal riferimento), RC 335.0 ohm, RB "
           "55.10 kohm\n"
        << "reference" << 4.8 << 335.0 << 55100.0;
    QTest::newRow("nominal")
        << head << 0.0
        << "  circuito: assunti i valori nominali (alimentazione 5 V, RC 330 ohm, RB 56 kohm), "
           "senza calibrazione: VBE e IC possono scostarsi di alcuni punti percentuali\n"
        << "nominal" << 5.0 << 330.0 << 56000.0;
    QTest::newRow("given") << head << 4.75
                           << "  circuito indicato: alimentazione 4.750 V, RC 330.0 ohm, RB "
                              "56.00 kohm\n"
                           << "given" << 4.75 << 330.0 << 56000.0;
}

void TestRecord::summarySaysItsCircuit() {
    QFETCH(QByteArray, head);
    QFETCH(double, givenSupply);
    QFETCH(QString, line);
    QFETCH(QString, source);
    QFETCH(double, supply);
    QFETCH(double, rc);
    QFETCH(double, rb);
    CircuitOverride given;
    given.supplyVolts = givenSupply;
    const Sweep s = readSweepData(head + kRow, QStringLiteral("r.csv"), given);
    const QString summary = summaryText(s, QStringLiteral("Q"));
    QVERIFY2(summary.contains(line), qPrintable(summary));
    QCOMPARE(summary.count(QStringLiteral("alimentazione")), 1);
    const QJsonObject c = sweepJson(s, QStringLiteral("Q"))["circuit"].toObject();
    QCOMPARE(c["source"].toString(), source);
    QCOMPARE(c["supply_V"].toDouble(), supply);
    QCOMPARE(c["rc_ohm"].toDouble(), rc);
    QCOMPARE(c["rb_ohm"].toDouble(), rb);
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
