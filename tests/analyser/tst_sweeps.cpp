// The two sweeps against the simulated board, on the fast test clock (the board's circuit
// runs equally fast, so its filters settle in the same program time), and once in real time.
#include <QMessageBox>
#include <QtTest>
#include <chrono>
#include <mutex>

#include "analyser/measurement.h"
#include "platform/format.h"
#include "platform/message_loop.h"
#include "platform/tick_count.h"
#include "sim/circuit_model.h"
#include "sim/pty_board.h"
#include "sweep/sweep_grid.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"

namespace {
constexpr double kFast = 20.0;  // program ticks per real millisecond

int duty(const std::string& frame) { return static_cast<uint8_t>(frame[2]); }

// The writes the board received for one pin, in order.
QList<int> writesTo(const bjtsim::PtyBoard& board, char pin) {
    QList<int> out;
    for (const std::string& f : board.frames())
        if (f.size() == 3 && f[0] == 'U' && f[1] == pin) out.append(duty(f));
    return out;
}

// Every PWM write the board received, in order, as "pin:duty".
QStringList pwmWrites(const bjtsim::PtyBoard& board) {
    QStringList out;
    for (const std::string& f : board.frames())
        if (f.size() == 3 && f[0] == 'U') out << QString("%1:%2").arg(f[1]).arg(duty(f));
    return out;
}

// What a completed "Analisi 1" started with both sliders at 0 writes: each base step, then
// its fifty collector steps, and at the end the collector drive, then the base drive, to 0.
QStringList analisi1Writes() {
    QStringList out;
    for (int step = 0; step < sweep::kSteps; ++step) {
        out << QString("5:%1").arg(sweep::baseDuty(step));
        for (int point = 0; point < sweep::kPoints; ++point)
            out << QString("3:%1").arg(sweep::collectorDuty(point));
    }
    return out << "3:0"
               << "5:0";
}

// A field of the results text, formatted by the C library with the user's separator.
QString field(double value) {
    return QString::asprintf("%8.4f", value).replace('.', platform::userDecimalSeparator());
}

// The text of the information box the program shows, or an empty string when none shows.
QString noticeShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) return box->text();
    }
    return QString();
}

using Clock = std::chrono::steady_clock;
using State = analyser::MeasurementRecord::State;

// The whole-count block averages the cycle made of a recorded point.
analyser::BlockAverages averages(const analyser::RecordedPoint& p) {
    int32_t sum[analyser::kRecordChannels] = {};
    for (const analyser::Sample& s : p.samples)
        for (int c = 0; c < analyser::kRecordChannels; ++c) sum[c] += s[c].count;
    const int n = analyser::kRecordSamples;
    return {sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n};
}

// The readings of a point whose reply did not come; each of them must have been counted as 0.
// On the fast clock a loaded machine may let a reply miss its (scaled) time limit now and then.
int lostReadings(const analyser::RecordedPoint& p) {
    int lost = 0;
    for (const analyser::Sample& s : p.samples) {
        for (const analyser::Reading& r : s) {
            if (r.replied) continue;
            ++lost;
            if (r.count != 0) return 1000;
        }
    }
    return lost;
}
}  // namespace

class TestSweeps : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;

    void start(double speed, bool noise = true, bjtsim::CircuitParams circuit = {}) {
        platform::setTickSpeedForTests(speed);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = speed;
        options.circuit = circuit;
        options.circuit.noise = noise;
        board = std::make_unique<bjtsim::PtyBoard>(options);
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
    }

    // Checks a completed "Analisi 1": text, table and what the board received.
    void checkCompletedAnalisi1() {
        QCOMPARE(Form1->TrackBar1->Position(), 0);
        QCOMPARE(Form1->TrackBar2->Position(), 0);
        const QStringList lines = Form2->Memo1->toPlainText().split('\n');
        QCOMPARE(lines.size(), 51);
        // The table is the program's: no undo takes a line of it back.
        QVERIFY(!Form2->Memo1->document()->isUndoAvailable());
        for (int r = 0; r < 51; ++r) {
            const QString& line = lines[r];
            QCOMPARE(line.size(), 162);
            QVERIFY(line.endsWith(';'));
            const QStringList fields = line.split(';');
            QCOMPARE(fields.size(), 19);  // 18 fields, each followed by ";"
            QCOMPARE(fields[16], QString("  0.0000"));
            QCOMPARE(fields[17], QString("  0.0000"));
            // All 918 fields are the table's cells, row by row.
            for (int c = 0; c < 18; ++c)
                QVERIFY2(fields[c] == field(ResultTable[r][c]),
                         qPrintable(QString("row %1 column %2: %3").arg(r).arg(c).arg(fields[c])));
        }
        for (int p = 0; p < 8; ++p) {
            const double vbe = ResultTable[0][2 * p], ib = ResultTable[0][2 * p + 1];
            QVERIFY2(vbe > 0.5 && vbe < 0.8, qPrintable(QString("step %1 VBE %2").arg(p).arg(vbe)));
            QVERIFY(ib > 0);
            QCOMPARE(lines[0].split(';')[2 * p].trimmed().toDouble(), std::round(vbe * 1e4) / 1e4);
        }
        // The collector drive goes 5..250 at each base step, from 250 straight to 5.
        QList<int> expectedCollector{}, expectedBase{};
        for (int step = 0; step < sweep::kSteps; ++step) {
            expectedBase.append(sweep::baseDuty(step));
            for (int point = 0; point < sweep::kPoints; ++point)
                expectedCollector.append(sweep::collectorDuty(point));
        }
        expectedCollector.append(0);
        expectedBase.append(0);
        QCOMPARE(writesTo(*board, '3'), expectedCollector);
        QCOMPARE(writesTo(*board, '5'), expectedBase);
        // In their order: the base drive changes while the collector drive is still at 250.
        const QStringList writes = pwmWrites(*board);
        QCOMPARE(writes, analisi1Writes());
        for (int i = 1; i < writes.size(); ++i)
            if (writes[i].startsWith("5:") && writes[i] != "5:0")
                QCOMPARE(writes[i - 1], QString("3:250"));
        QCOMPARE(board->duty(3), 0);
        QCOMPARE(board->duty(5), 0);
        checkRecordOfCompletedAnalisi1();
    }

    // Every point of the grid recorded in order, with the readings the table was made of.
    void checkRecordOfCompletedAnalisi1() {
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QVERIFY(record.holds(1));
        QCOMPARE(record.state(1), State::Complete);
        const auto& points = record.points(1);
        QCOMPARE(points.size(), size_t(sweep::kSteps * sweep::kPoints));
        int lost = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const analyser::RecordedPoint& p = points[i];
            const int step = int(i) / sweep::kPoints, point = int(i) % sweep::kPoints;
            QCOMPARE(p.step, step);
            QCOMPARE(p.point, point + 1);
            QCOMPARE(p.dutyVu, sweep::collectorDuty(point));
            QCOMPARE(p.dutyVi, sweep::baseDuty(step));
            lost += lostReadings(p);
            // Each point waits for the collector filter, the first of a step for the base's.
            const uint32_t wait = point == 0 ? 500 + 100 : 100;
            const uint32_t after = i == 0 ? 0 : points[i - 1].timeMs;
            QVERIFY2(
                p.timeMs >= after + wait,
                qPrintable(QString("point %1: %2 ms after %3").arg(i).arg(p.timeMs).arg(after)));
            const analyser::OperatingPoint op = analyser::computeOperatingPoint(averages(p));
            const int column = sweep::voltageColumn(step);
            QCOMPARE(ResultTable[sweep::pointRow(point)][column], op.VCE);
            QCOMPARE(ResultTable[sweep::pointRow(point)][column + 1], op.IC);
            if (point == sweep::kPoints - 1) QCOMPARE(ResultTable[0][column + 1], op.IB);
        }
        // 8000 readings; a lost one now and then, each counted as 0.
        QVERIFY2(lost <= 160, qPrintable(QString::number(lost)));
        const QList<QByteArray> lines = record.text("bjt", QDateTime()).split('\n');
        QCOMPARE(lines.count("sweep,step,point,duty_vu,duty_vi,time_ms,vu_1,vu_2,vu_3,vu_4,vu_5,"
                             "vce_1,vce_2,vce_3,vce_4,vce_5,vi_1,vi_2,vi_3,vi_4,vi_5,vbe_1,vbe_2,"
                             "vbe_3,vbe_4,vbe_5"),
                 1);
        int rows = 0;
        for (const QByteArray& line : lines) {
            if (!line.startsWith("1,")) continue;
            QCOMPARE(line.count(','), 25);
            ++rows;
        }
        QCOMPARE(rows, 400);
    }

private slots:
    void cleanup() {
        app.reset();
        board.reset();
    }

    void ritardoWaitsAtLeastItsTime() {
        start(1.0);
        int ticks = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
        heartbeat.start(10);
        QElapsedTimer clock;
        clock.start();
        Form1->Ritardo(300);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(ticks >= 10);  // the window kept handling events
        clock.restart();
        Form1->Ritardo(0);
        QVERIFY(clock.elapsed() < 50);
    }

    void analisi1CompletesWithPhysicalCurves() {
        start(kFast);
        // A half-filled block left by the sampling timer must not enter the first point.
        Form1->SampleCount = 3;
        Form1->SumVU = Form1->SumVCE = Form1->SumVI = Form1->SumVBE = 3 * 1023;
        board->clearReceived();
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        checkCompletedAnalisi1();
        // Within each base step IC first rises steeply at low VCE, then flattens; a higher
        // base drive gives a higher flat current.
        for (int p = 0; p < 8; ++p) {
            const double vce1 = ResultTable[1][2 * p], ic1 = ResultTable[1][2 * p + 1];
            QVERIFY2(vce1 < 0.3, qPrintable(QString("step %1 starts at VCE %2").arg(p).arg(vce1)));
            QVERIFY(ic1 >= 0 && ic1 < 0.5);
        }
        double previousFlat = 0;
        for (int p = 0; p < 4; ++p) {  // the lower steps reach the active region
            const double ic40 = ResultTable[40][2 * p + 1], ic50 = ResultTable[50][2 * p + 1];
            QVERIFY2(ResultTable[50][2 * p] - ResultTable[40][2 * p] > 0.5,
                     "VCE does not rise in the flat part");
            QVERIFY2(std::abs(ic50 - ic40) < 0.1 * ic50,
                     qPrintable(QString("step %1 not flat: %2 %3").arg(p).arg(ic40).arg(ic50)));
            QVERIFY2(ic50 > previousFlat * 1.2,
                     qPrintable(QString("step %1 flat IC %2").arg(p).arg(ic50)));
            previousFlat = ic50;
            // The first point, in saturation, has the steep part's small VCE.
            const double hfe = ic50 / ResultTable[0][2 * p + 1];
            QVERIFY2(hfe > 100 && hfe < 800, qPrintable(QString("hFE %1").arg(hfe)));
        }
        // The plot holds the curves.
        int blue = 0;
        const QImage ic = Form1->Image2->Picture();
        for (int y = 0; y < ic.height(); ++y)
            for (int x = 0; x < ic.width(); ++x) blue += ic.pixel(x, y) == QColor(Qt::blue).rgb();
        QVERIFY(blue > 200);
    }

    // A board at 4.8 V with a 1.08 V reference: each sweep records the reference's counts,
    // 1.08 / 4.8 x 1023 = 230.2 give or take the converter's noise, and with the board's
    // calibration the supply they give, within a count's worth (1/230 of it); without the
    // reference the supply is the nominal one, and the link window says so once.
    void sweepsTrackTheBoardsSupply_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("answers");
        QTest::newRow("Analisi 1") << 1 << true;
        QTest::newRow("Analisi 2") << 2 << true;
        QTest::newRow("Analisi 1, no reference") << 1 << false;
        QTest::newRow("Analisi 2, no reference") << 2 << false;
    }
    void sweepsTrackTheBoardsSupply() {
        QFETCH(int, number);
        QFETCH(bool, answers);
        bjtsim::CircuitParams circuit;
        circuit.supply = 4.8;
        circuit.bandgap = 1.08;
        circuit.answersBandgap = answers;
        start(kFast, true, circuit);
        sweep::CircuitCalibration calibration;
        calibration.bandgapVolts = 1.08;
        Form1->setCalibration(calibration);
        QList<boardlink::BoardWatch::Line> said;
        connect(FormArduSerCom->boardWatch, &boardlink::BoardWatch::lineChanged, this,
                [&said](boardlink::BoardWatch::Line line) { said.append(line); });
        Form1->TrackBar1->setPosition(250);
        // "Analisi 2", the shorter, twice: the line is said at the first only.
        for (int run = 0; run < (number == 1 ? 1 : 2); ++run)
            QTest::mouseClick(number == 1 ? Form1->Button3 : Form1->Button4, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(number), State::Complete);
        const QByteArray text = record.text("bjt", QDateTime::currentDateTimeUtc());
        if (!answers) {
            QVERIFY(!record.reference(number, false) && !record.reference(number, true));
            QVERIFY(!record.supplyOf(number));
            QVERIFY(
                text.contains("reference_before= reference_after= supply_v=5.000 "
                              "from=nominal\n"));
            QCOMPARE(said, QList<boardlink::BoardWatch::Line>{
                               boardlink::BoardWatch::Line::SupplyNotTracked});
            return;
        }
        const double clean = 1.08 / 4.8 * 1023;
        for (bool after : {false, true}) {
            const std::optional<double> counts = record.reference(number, after);
            QVERIFY(counts);
            QVERIFY2(std::abs(*counts - clean) <= 1, qPrintable(QString::number(*counts)));
        }
        const std::optional<double> supply = record.supplyOf(number);
        QVERIFY(supply);
        QVERIFY2(std::abs(*supply - 4.8) <= 4.8 / 230, qPrintable(QString::number(*supply)));
        QVERIFY(text.contains(" from=reference\n"));
        QVERIFY(said.isEmpty());
    }

    void sweepWithOnTickedStopsAtItsFirstPoint_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("Analisi 1") << 3;
        QTest::newRow("Analisi 2") << 4;
    }
    void sweepWithOnTickedStopsAtItsFirstPoint() {
        QFETCH(int, button);
        start(kFast);
        ResultTable[3][3] = -7;
        const ResultTableType before = ResultTable;
        Form1->CheckBox1->setChecked(true);
        if (button == 3)
            Form1->Button3Click();
        else
            Form1->Button4Click();
        Form1->CheckBox1->setChecked(false);
        if (button == 3) {
            QCOMPARE(Form1->TrackBar2->Position(), 40);
            QCOMPARE(Form1->TrackBar1->Position(), 5);
        } else {
            QCOMPARE(Form1->TrackBar2->Position(), 5);
        }
        QVERIFY(ResultTable == before);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        // Its one point is kept, the run marked abandoned.
        const int sweep = button == 3 ? 1 : 2;
        QCOMPARE(Form1->measurementRecord().state(sweep), State::Abandoned);
        QCOMPARE(Form1->measurementRecord().points(sweep).size(), size_t(1));
        QVERIFY(!Form1->measurementRecord().holds(3 - sweep));
    }

    // A sweep that "On" stops, or keeps from starting, says why in the window and what to do;
    // one left alone says nothing.
    void aSweepThatOnStopsSaysWhy_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("said");
        const QString notStarted = "non si avvia mentre \"On\" è spuntato";
        const QString stopped = "interrotta: \"On\" è stato spuntato";
        QTest::newRow("Analisi 1, On ticked before") << 3 << "before" << notStarted;
        QTest::newRow("Analisi 2, On ticked before") << 4 << "before" << notStarted;
        QTest::newRow("Analisi 1, during the timer's reading") << 3 << "reading" << notStarted;
        QTest::newRow("Analisi 2, during the timer's reading") << 4 << "reading" << notStarted;
        QTest::newRow("Analisi 1, On ticked during") << 3 << "during" << stopped;
        QTest::newRow("Analisi 2, On ticked during") << 4 << "during" << stopped;
        QTest::newRow("Analisi 2, On left alone") << 4 << "never" << QString();
    }
    void aSweepThatOnStopsSaysWhy() {
        QFETCH(int, button);
        QFETCH(QString, when);
        QFETCH(QString, said);
        start(kFast);
        Form1->TrackBar1->setPosition(100);
        const QString caption = button == 3 ? "Analisi 1" : "Analisi 2";
        QPushButton* const pressed = button == 3 ? Form1->Button3 : Form1->Button4;
        QTimer probe;
        bool clicked = false;
        if (when == "before") {
            Form1->CheckBox1->setChecked(true);
            pressed->click();
        } else if (when == "reading") {
            // Each reading of the timer's cycle waits its whole time limit; the click lands
            // in one of those waits.
            board->setFault(bjtsim::Fault::Silent);
            connect(&probe, &QTimer::timeout, [&] {
                if (clicked || !FormArduSerCom->Busy() || !Form1->CheckBox1->isChecked()) return;
                clicked = true;
                pressed->click();
            });
            probe.start(1);
            Form1->CheckBox1->setChecked(true);
            QTRY_VERIFY(clicked);
            probe.stop();
        } else {
            if (when == "during") {
                connect(&probe, &QTimer::timeout, [&] {
                    if (Form1->TrackBar2->Position() >= 60) {
                        Form1->CheckBox1->setChecked(true);
                        probe.stop();
                    }
                });
                probe.start(1);
            }
            pressed->click();
        }
        Form1->CheckBox1->setChecked(false);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        const QString text = noticeShown();
        if (said.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
            QCOMPARE(Form1->TrackBar2->Position(), 250);
            return;
        }
        QVERIFY2(text.startsWith('"' + caption + '"'), qPrintable(text));
        QVERIFY2(text.contains(said), qPrintable(text));
        QVERIFY2(text.contains("premere di nuovo \"" + caption + '"'), qPrintable(text));
        if (when == "reading") {
            // Nothing of the sweep reached the board.
            QCOMPARE(Form1->TrackBar2->Position(), 0);
            QCOMPARE(Form1->TrackBar1->Position(), 100);
        }
    }

    // The other reasons a sweep does not start are told as well.
    void aSweepThatCannotStartSaysWhy_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("said");
        QTest::newRow("another sweep runs") << "sweep"
                                            << "un'altra analisi è in corso";
        QTest::newRow("a command waits") << "command"
                                         << "non ha ancora risposto";
    }
    void aSweepThatCannotStartSaysWhy() {
        QFETCH(QString, why);
        QFETCH(QString, said);
        start(kFast);
        bool clicked = false;
        QString during;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (clicked) return;
            if (why == "sweep" ? Form1->TrackBar2->Position() < 10 : !FormArduSerCom->Busy())
                return;
            clicked = true;
            Form1->Button4->click();
            during = noticeShown();
        });
        probe.start(1);
        if (why == "sweep") {
            Form1->Button4Click();
        } else {
            board->setFault(bjtsim::Fault::Silent);
            FormArduSerCom->Button1Click();  // "Read ADC" on the test page
        }
        probe.stop();
        QVERIFY(clicked);
        QVERIFY2(during.startsWith("\"Analisi 2\" non si avvia"), qPrintable(during));
        QVERIFY2(during.contains(said), qPrintable(during));
    }

    // Each point of "Analisi 2" is measured once the base filter has followed its step: every
    // reading of VI within a count of the settled level (the board's converter noise off, so
    // that the count shows the filter alone). Without the wait the first reading of each
    // point lags by about 20 counts. A run straight after another starts from the base drive
    // the last one left (250): the filter comes down to the first step before it is read.
    void analisi2MeasuresSettledPoints_data() {
        QTest::addColumn<int>("runs");
        QTest::newRow("from the base at 0") << 1;
        QTest::newRow("again at once, from the base at 250") << 2;
    }
    void analisi2MeasuresSettledPoints() {
        QFETCH(int, runs);
        start(5.0, false);
        Form1->TrackBar1->setPosition(150);
        Form1->Ritardo(200);
        for (int run = 0; run < runs; ++run) Form1->Button4Click();
        QCOMPARE(Form1->TrackBar2->Position(), 250);
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(2), State::Complete);
        QVERIFY(!record.holds(1));
        const auto& points = record.points(2);
        QCOMPARE(points.size(), size_t(50));
        const bjtsim::CircuitModel circuit{bjtsim::CircuitParams{}};
        for (int k = 1; k <= 50; ++k) {
            const analyser::RecordedPoint& p = points[size_t(k - 1)];
            QCOMPARE(p.step, 0);
            QCOMPARE(p.point, k);
            QCOMPARE(p.dutyVu, 150);
            QCOMPARE(p.dutyVi, 5 * k);
            QVERIFY(lostReadings(p) <= analyser::kRecordChannels * analyser::kRecordSamples);
            if (k > 1) QVERIFY(p.timeMs >= points[size_t(k - 2)].timeMs + 200);
            const int settled = circuit.countOf(bjtsim::channelVolts(
                circuit.operatingPoint(150, static_cast<uint8_t>(5 * k)), bjtsim::ChannelVI));
            for (int n = 0; n < analyser::kRecordSamples; ++n) {
                if (!p.samples[size_t(n)][bjtsim::ChannelVI].replied) continue;
                const int vi = p.samples[size_t(n)][bjtsim::ChannelVI].count;
                QVERIFY2(std::abs(vi - settled) <= 1,
                         qPrintable(QString("point %1 sample %2: VI %3 counts, settled %4")
                                        .arg(k)
                                        .arg(n + 1)
                                        .arg(vi)
                                        .arg(settled)));
            }
        }
        QVERIFY(record.text("bjt", QDateTime())
                    .contains("# sweep: 2 \"Analisi 2\" complete collector_duty=150 "
                              "base_duty=5:5:250 settle_base_ms=200\n"));
    }

    // Seen from the board: each base step of "Analisi 2" is followed by its wait before the
    // point's first reading. A reply that does not come is counted as 0 and marked in the
    // record, that reading only; so is one that is no count (a late byte of an earlier reply
    // taken for its first byte), which the record could not hold.
    void analisi2WaitsAndMarksALostReply() {
        // Slower than the other sweeps: every reply but one must come within its time limit.
        const double speed = 5.0;
        platform::setTickSpeedForTests(speed);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        std::mutex m;
        QList<QPair<QByteArray, Clock::time_point>> timeline;
        int viReads = 0, vbeReads = 0;
        ScriptedBoard scripted(app->boardPath());
        scripted.setResponder([&](const QByteArray& f) -> QByteArray {
            std::lock_guard<std::mutex> lock(m);
            timeline.append({f, Clock::now()});
            // The first reading of VI at the third point gets half a reply.
            if (f == "A2" && ++viReads == 11) return QByteArray("\x07", 1);
            // The second reading of VBE at the fifth point: 'K' and a count's low byte.
            if (f == "A3" && ++vbeReads == 22) return QByteArray("K\xEC", 2);
            return f[0] == 'A' ? QByteArray("\x10\x01", 2) : QByteArray("K");
        });
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        Form1->Button4Click();
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(2), State::Complete);
        QCOMPARE(record.points(2).size(), size_t(50));
        for (size_t i = 0; i < 50; ++i) {
            for (int n = 0; n < analyser::kRecordSamples; ++n) {
                for (int c = 0; c < analyser::kRecordChannels; ++c) {
                    const analyser::Reading r = record.points(2)[i].samples[size_t(n)][size_t(c)];
                    const bool lost = i == 2 && n == 0 && c == bjtsim::ChannelVI;
                    const bool garbled = i == 4 && n == 1 && c == bjtsim::ChannelVBE;
                    QVERIFY2(r.replied == !(lost || garbled) && int(r.count) == (lost      ? 0
                                                                                 : garbled ? 0xEC4B
                                                                                           : 0x110),
                             qPrintable(QString("point %1 sample %2 channel %3: %4 %5")
                                            .arg(i + 1)
                                            .arg(n + 1)
                                            .arg(c)
                                            .arg(r.replied)
                                            .arg(r.count)));
                }
            }
        }
        const QByteArray text = record.text("bjt", QDateTime());
        QVERIFY(text.contains("\n2,0,3,0,15," + QByteArray::number(record.points(2)[2].timeMs) +
                              ",272,272,272,272,272,272,272,272,272,272,,272,"));
        app->destroyWindows();

        std::lock_guard<std::mutex> lock(m);
        int steps = 0;
        for (int i = 0; i + 1 < timeline.size(); ++i) {
            if (timeline[i].first.size() != 3 || !timeline[i].first.startsWith("U5")) continue;
            ++steps;
            QCOMPARE(timeline[i + 1].first, QByteArray("A0"));
            const double gap = std::chrono::duration<double, std::milli>(timeline[i + 1].second -
                                                                         timeline[i].second)
                                   .count();
            QVERIFY2(gap >= 0.8 * 200 / speed,
                     qPrintable(QString("base step %1: %2 ms").arg(steps).arg(gap)));
        }
        QCOMPARE(steps, 50);
    }

    void abandonedAnalisi1KeepsItsNewCells() {
        start(kFast);
        for (auto& row : ResultTable) row.fill(-7);
        Form2->Memo1->setPlainText("previous run");
        // Tick "On" while the second base step is at collector drive 50.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (Form1->TrackBar2->Position() == 60 && Form1->TrackBar1->Position() == 50)
                Form1->CheckBox1->setChecked(true), watch.stop();
        });
        watch.start(1);
        Form1->Button3Click();
        Form1->CheckBox1->setChecked(false);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("previous run"));
        QCOMPARE(Form1->TrackBar2->Position(), 60);
        for (int j = 0; j <= 50; ++j) QVERIFY(ResultTable[j][0] != -7 && ResultTable[j][1] != -7);
        for (int j = 1; j <= 9; ++j) QVERIFY(ResultTable[j][2] != -7);
        int stored = 9;
        while (stored < 50 && ResultTable[stored + 1][2] != -7) ++stored;
        QVERIFY2(stored <= 10, qPrintable(QString::number(stored)));
        for (int j = stored + 1; j <= 50; ++j) QCOMPARE(ResultTable[j][2], -7.0);
        QCOMPARE(ResultTable[0][2], -7.0);
        QCOMPARE(ResultTable[5][16], -7.0);
    }

    void analisi2OnlyPlotsAndLeavesTheBaseAt250() {
        start(kFast);
        Form1->TrackBar1->setPosition(77);
        ResultTable[2][2] = 1.25;
        const ResultTableType before = ResultTable;
        board->clearReceived();
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QCOMPARE(Form1->TrackBar2->Position(), 250);
        QCOMPARE(Form1->TrackBar1->Position(), 77);
        QVERIFY(ResultTable == before);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        QVERIFY(writesTo(*board, '3').isEmpty());
        QList<int> base;
        for (int k = 1; k <= 50; ++k) base.append(5 * k);
        QCOMPARE(writesTo(*board, '5'), base);  // no initial reset: the slider was at 0
        int red = 0;
        const QImage ib = Form1->Image3->Picture();
        for (int y = 0; y < ib.height(); ++y)
            for (int x = 0; x < ib.width(); ++x) red += ib.pixel(x, y) == QColor(Qt::red).rgb();
        QVERIFY(red > 20);
    }

    void nestedEventsDuringASweep_data() {
        QTest::addColumn<int>("second");
        QTest::newRow("Analisi 1 pressed again") << 3;
        QTest::newRow("Analisi 2 pressed") << 4;
    }
    void nestedEventsDuringASweep() {
        QFETCH(int, second);
        start(kFast);
        int cancellas = 0, nestedSweeps = 0;
        QTimer during;
        connect(&during, &QTimer::timeout, [&] {
            // "Cancella" and a second sweep, both handled inside the first one's waits.
            if (Form1->TrackBar2->Position() == 100 && cancellas == 0) {
                ++cancellas;
                Form1->Button2->click();
            }
            if (Form1->TrackBar2->Position() == 120 && nestedSweeps == 0) {
                ++nestedSweeps;
                (second == 3 ? Form1->Button3 : Form1->Button4)->click();
            }
        });
        during.start(1);
        board->clearReceived();
        Form1->Button3Click();
        QCOMPARE(cancellas, 1);
        QCOMPARE(nestedSweeps, 1);
        // The second sweep did nothing; the first went on undisturbed and completed.
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        checkCompletedAnalisi1();
        // The plots were wiped: the frame drawn by "Cancella" is there, with curves on it.
        QCOMPARE(QColor(Form1->Image2->Picture().pixel(0, 0)), QColor(Qt::black));
        // After it, a sweep starts again.
        Form1->TrackBar1->setPosition(40);
        Form1->Button4Click();
        QCOMPARE(Form1->TrackBar2->Position(), 250);
    }

    void sweepAskedForInsideAReplyWaitDoesNothing_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("Analisi 1") << 3;
        QTest::newRow("Analisi 2") << 4;
    }
    void sweepAskedForInsideAReplyWaitDoesNothing() {
        QFETCH(int, button);
        start(kFast);
        ResultTable[4][4] = -7;
        const ResultTableType before = ResultTable;
        board->setFault(bjtsim::Fault::Silent);
        board->clearReceived();
        // The click lands while the test page's "Read ADC" waits for a reply.
        bool clicked = false, busyThen = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (clicked || !FormArduSerCom->Busy()) return;
            clicked = true;
            busyThen = FormArduSerCom->Busy();
            (button == 3 ? Form1->Button3 : Form1->Button4)->click();
        });
        probe.start(1);
        FormArduSerCom->Button1Click();
        probe.stop();
        QVERIFY(clicked);
        QVERIFY(busyThen);
        QCOMPARE(Form1->TrackBar1->Position(), 0);
        QCOMPARE(Form1->TrackBar2->Position(), 0);
        QVERIFY(ResultTable == before);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        QCOMPARE(board->frames().size(), 6);  // the six reads of "Read ADC" only
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
    }

    // The settling waits, seen from the board: 500 ms from each base step to the collector
    // step that follows it, 100 ms from each collector step to its first reading.
    void settlingDelaysStandWhereTheyBelong() {
        const double speed = 10.0;
        platform::setTickSpeedForTests(speed);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        std::mutex m;
        QList<QPair<QByteArray, Clock::time_point>> timeline;
        ScriptedBoard scripted(app->boardPath());
        scripted.setResponder([&](const QByteArray& f) -> QByteArray {
            {
                std::lock_guard<std::mutex> lock(m);
                timeline.append({f, Clock::now()});
            }
            return f[0] == 'A' ? QByteArray("\x10\x01", 2) : QByteArray("K");
        });
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        Form1->Button3Click();
        app->destroyWindows();

        std::lock_guard<std::mutex> lock(m);
        auto gapMs = [&](int i) {
            return std::chrono::duration<double, std::milli>(timeline[i + 1].second -
                                                             timeline[i].second)
                .count();
        };
        // Generous margins below: the board's thread may notice a frame a little late.
        const double base = 500 / speed, collector = 100 / speed;
        int baseSteps = 0, collectorSteps = 0;
        for (int i = 0; i + 1 < timeline.size(); ++i) {
            const QByteArray& f = timeline[i].first;
            if (f.size() != 3 || f[0] != 'U' || uint8_t(f[2]) == 0) continue;
            const QByteArray& next = timeline[i + 1].first;
            if (f[1] == '5') {
                ++baseSteps;
                QCOMPARE(next, QByteArray("U3\x05", 3));
                QVERIFY2(gapMs(i) >= 0.8 * base,
                         qPrintable(QString("base step %1: %2 ms").arg(baseSteps).arg(gapMs(i))));
            } else {
                ++collectorSteps;
                QCOMPARE(next, QByteArray("A0"));
                QVERIFY2(
                    gapMs(i) >= 0.8 * collector,
                    qPrintable(
                        QString("collector step %1: %2 ms").arg(collectorSteps).arg(gapMs(i))));
            }
        }
        QCOMPARE(baseSteps, 8);
        QCOMPARE(collectorSteps, 400);
    }

    // Closing the main window while a sweep, a reply wait or "Auto" reading runs ends the
    // message loop at once: nothing more is stored or sent, no box, no configuration written.
    void closingTheMainWindowEndsTheLoopAtOnce_data() {
        QTest::addColumn<QString>("activity");
        QTest::newRow("Analisi 1") << "sweep";
        QTest::newRow("Read ADC on a silent board") << "read";
        QTest::newRow("Auto on a silent board") << "auto";
    }
    void closingTheMainWindowEndsTheLoopAtOnce() {
        QFETCH(QString, activity);
        start(1.0);
        QFile ini(app->iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray iniBefore = ini.readAll();
        ini.close();
        Form1->Show();
        if (activity != "sweep") board->setFault(bjtsim::Fault::Silent);
        QTimer::singleShot(0, [&] {
            if (activity == "sweep")
                Form1->Button3->click();
            else if (activity == "read")
                FormArduSerCom->Button1->click();
            else
                FormArduSerCom->CheckBox1->setChecked(true);
        });
        QElapsedTimer clock;
        ResultTableType atClose{};
        size_t framesAtClose = 0;
        bool busyAtClose = false;
        QTimer::singleShot(activity == "sweep" ? 1500 : 700, [&] {
            busyAtClose = FormArduSerCom->Busy();
            atClose = ResultTable;
            framesAtClose = board->frames().size();
            clock.start();
            Form1->close();
        });
        QCOMPARE(platform::runMessageLoop(), 0);
        const qint64 took = clock.elapsed();
        qDebug("the loop ended %lld ms after the close", took);
        if (activity != "sweep") QVERIFY(busyAtClose);  // it closed inside a reply wait
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY(!platform::messageLoopEnding());
        QTest::qWait(100);
        QCOMPARE(board->frames().size(), framesAtClose);
        QVERIFY(ResultTable == atClose);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        if (activity == "sweep") {
            QCOMPARE(Form1->measurementRecord().state(1), State::Abandoned);
            QVERIFY(!Form1->measurementRecord().points(1).empty());
        }
        FormArduSerCom->CheckBox1->setChecked(false);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), iniBefore);
    }

    // "Cancella" starts a new record run: the sweeps before it and those after it name two runs
    // in the saved record, and a sweep still running when it comes joins the new run. Without
    // it both sweeps name one run.
    void cancellaStartsANewRecordRun_data() {
        QTest::addColumn<QString>("cancella");
        QTest::addColumn<bool>("oneRun");
        QTest::newRow("none") << "none" << true;
        QTest::newRow("between the sweeps") << "between" << false;
        QTest::newRow("during the later sweep") << "during" << false;
    }
    void cancellaStartsANewRecordRun() {
        QFETCH(QString, cancella);
        QFETCH(bool, oneRun);
        start(kFast);
        Form1->TrackBar1->setPosition(250);
        Form1->Button4Click();
        QTimer probe;
        if (cancella == "between") QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        if (cancella == "during") {
            connect(&probe, &QTimer::timeout, [&] {
                if (Form1->TrackBar2->Position() != 100) return;
                Form1->Button2->click();
                probe.stop();
            });
            probe.start(1);
        }
        Form1->Button3Click();
        probe.stop();
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(1), State::Complete);
        QCOMPARE(record.state(2), State::Complete);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-600);
        const QList<QByteArray> lines = record.text("bjt", QDateTime()).split('\n');
        int runs[2] = {};
        for (int s = 1; s <= 2; ++s) {
            // Each sweep's line is followed by the one that says when it was taken, and in which
            // run.
            qsizetype at = 0;
            while (at < lines.size() && !lines[at].startsWith("# sweep: " + QByteArray::number(s)))
                ++at;
            QVERIFY(at < lines.size() - 1);
            const QList<QByteArray> f = lines[at + 1].split(' ');
            QCOMPARE(f.value(1), "taken:");
            QCOMPARE(f.value(2), QByteArray::number(s));
            QVERIFY2(f.value(3).startsWith("run="), lines[at + 1].constData());
            runs[s - 1] = f.value(3).mid(4).toInt();
            QVERIFY(runs[s - 1] > 0);
            const QDateTime started = QDateTime::fromString(f.value(4).mid(8), Qt::ISODate);
            QVERIFY2(started.isValid() && started > before, lines[at + 1].constData());
        }
        QCOMPARE(runs[0] == runs[1], oneRun);
        if (!oneRun) QVERIFY(runs[0] > runs[1]);  // the sweep after "Cancella" is the newer
    }

    // "Analisi 2" at a collector drive too low for the forward-active region asks before it
    // moves anything; "Annulla" leaves everything as it was, "Avvia comunque" runs it. From 26
    // up nothing is asked.
    void analisi2AtALowCollectorDriveAsksFirst_data() {
        QTest::addColumn<int>("collector");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::newRow("0, not run") << 0 << false << true;
        QTest::newRow("0, run anyway") << 0 << true << true;
        QTest::newRow("25, not run") << 25 << false << true;
        QTest::newRow("26") << 26 << false << false;
    }
    void analisi2AtALowCollectorDriveAsksFirst() {
        QFETCH(int, collector);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        start(kFast);
        Form1->TrackBar1->setPosition(collector);
        Form1->Ritardo(200);
        app->runAtLowCollectorDrive = answer;
        board->clearReceived();
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QCOMPARE(app->questions.size(), asked ? 1 : 0);
        const bool ran = !asked || answer;
        QCOMPARE(Form1->measurementRecord().holds(2), ran);
        QCOMPARE(Form1->TrackBar2->Position(), ran ? 250 : 0);
        QCOMPARE(writesTo(*board, '5').size(), ran ? 50 : 0);
        QCOMPARE(Form1->TrackBar1->Position(), collector);
        if (!asked) return;
        const QString& q = app->questions[0];
        QVERIFY2(
            q.startsWith(QString("Il cursore del collettore è a %1: \"Analisi 2\"").arg(collector)),
            qPrintable(q));
        QVERIFY2(q.contains("fuori dalla regione attiva diretta"), qPrintable(q));
        QCOMPARE(q.contains("non è nemmeno polarizzato"), collector == 0);
        QVERIFY(q.endsWith("Avviare comunque \"Analisi 2\"?"));
        // Asked again at the next press: one answer is not a setting.
        app->runAtLowCollectorDrive = false;
        Form1->Button4Click();
        QCOMPARE(app->questions.size(), 2);
    }

    // The question itself: a box over the main window with "Avvia comunque" and "Annulla",
    // "Annulla" the default, so that Enter leaves the sweep unrun.
    void lowCollectorDriveQuestionIsABox_data() {
        QTest::addColumn<QString>("press");
        QTest::newRow("the default") << QString();
        QTest::newRow("Avvia comunque") << "Avvia comunque";
    }
    void lowCollectorDriveQuestionIsABox() {
        QFETCH(QString, press);
        start(kFast);
        analyser::setLowDriveQuestionHookForTests({});
        QString text, defaultButton;
        QStringList buttons;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            probe.stop();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            QAbstractButton* pressed = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == press) pressed = b;
            pressed->click();
        });
        probe.start(1);
        Form1->Button4Click();
        probe.stop();
        QVERIFY2(text.startsWith("Il cursore del collettore è a 0"), qPrintable(text));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Annulla", "Avvia comunque"}));
        QCOMPARE(defaultButton, QString("Annulla"));
        QCOMPARE(Form1->measurementRecord().holds(2), !press.isEmpty());
        QCOMPARE(Form1->TrackBar2->Position(), press.isEmpty() ? 0 : 250);
    }

    void closedPortEndsTheSweepWithOneBox() {
        start(kFast);
        FormArduSerCom->AfComPort1->ClosePort();
        Form1->Show();
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QCOMPARE(app->errors,
                 QStringList{"Write data error [requested: 3, free: 0] - AfComPort1 "});
        QCOMPARE(Form1->TrackBar2->Position(), 5);
    }

    void analisi1OnTheRealClock() {
        start(1.0);
        QElapsedTimer clock;
        clock.start();
        board->clearReceived();
        Form1->Button3Click();
        QVERIFY2(clock.elapsed() >= 44000, qPrintable(QString::number(clock.elapsed())));
        checkCompletedAnalisi1();
    }
};

QTEST_MAIN(TestSweeps)
#include "tst_sweeps.moc"
