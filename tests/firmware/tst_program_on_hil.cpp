// The program against the very firmware a user flashes: the real windows, in-process, reach
// bjt-hil (the firmware ELF on a simulated ATmega328P wired to the circuit model) through the
// configuration file's "Ports" section, as they would reach a board on a serial port.
//
// Clocks. A sweep waits on the program's tick count and the filters settle in the
// simulation's time, so the circuit must get at least the time the program waits. bjt-hil's
// pace is the host's: held to real time (--throttle) it keeps up while idle, but with both PWM
// outputs driven simavr's timers cost it so much that a two-core machine runs it at 0.3x to
// 0.6x real time through a sweep. The program's tick count therefore follows bjt-hil's
// simulated time (--clock-file): each of its waits lasts at least as long in the circuit as
// the program asked, and never less than in real time, however the host holds either back.
// bjt-hil reports every drive change stamped in simulated time (--verbose): the test checks
// how settled each point really was.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/tick_count.h"
#include "sim/circuit_model.h"
#include "sim/pty_board.h"
#include "sweep/sweep_grid.h"
#include "tests/firmware/simulated_clock.h"
#include "tests/support/app_fixture.h"

namespace {

constexpr double kVoltsPerCount = 5.0 / 1023;
// The reference sweep: the program's clock against the simulated board, and that board's
// circuit four times faster still, so that its filters have settled at every point even
// when the host holds its thread back for a few ms.
constexpr double kReferenceTicks = 5.0;     // program ticks per real ms
constexpr double kReferenceCircuit = 20.0;  // circuit seconds per real second
// The 20 readings of a point, in circuit time, at most.
constexpr double kReadings = 0.020;

struct DriveChange {
    double seconds;  // simulated time
    int pin;
    int duty;
};

// The duty changes of pins 3 and 5 that bjt-hil --verbose reports, one a line, as
// "[  1.234567 s] pin 3 duty 200".
bool parseDriveChange(const QByteArray& line, DriveChange* out) {
    static const QRegularExpression re(R"(^\[\s*([0-9.]+) s\] pin (\d+) duty (\d+)$)");
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(line.trimmed()));
    if (!m.hasMatch()) return false;
    *out = {m.captured(1).toDouble(), m.captured(2).toInt(), m.captured(3).toInt()};
    return true;
}

QList<int> dutiesOf(const QList<DriveChange>& changes, int pin) {
    QList<int> out;
    for (const DriveChange& c : changes)
        if (c.pin == pin) out.append(c.duty);
    return out;
}

// A readout's text back in counts of the converter.
double countsOf(const QLabel* readout) { return readout->text().toDouble() / kVoltsPerCount; }

// A current in mA as the drop, in counts, across the collector (330 ohm) or base (56 kohm)
// resistor that gives it.
double collectorDropCounts(double milliamperes) {
    return milliamperes * 330 / 1000 / kVoltsPerCount;
}
double baseDropCounts(double milliamperes) { return milliamperes * 56000 / 1000 / kVoltsPerCount; }

// What is left, in counts, of a filter's input step of `dutyStep` after `seconds`.
double unsettledCounts(int dutyStep, double tau, double seconds) {
    return dutyStep / 255.0 * 1023 * std::exp(-std::max(seconds, 0.0) / tau);
}

}  // namespace

class TestProgramOnHil : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<QProcess> hil;
    std::unique_ptr<SimulatedClock> simulatedClock;
    QByteArray partialLine;
    QList<DriveChange> changes;  // as bjt-hil reported them

    // Starts bjt-hil on real time on the fixture's board path, waits for its link and puts the
    // program's tick count on its simulated time; the caller then creates the windows, which
    // open it as COM1.
    void startHil(const QStringList& chip = {"--firmware", BJT_FIRMWARE_ELF}) {
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        hil = std::make_unique<QProcess>();
        // Its stderr is read whenever the program pumps events, in the middle of a sweep too.
        connect(hil.get(), &QProcess::readyReadStandardError, this, [this] { readHilLog(); });
        // Through the board's bootloader, restarting on each opening: its defaults.
        const QString clockPath = app->dir.path() + "/hil-clock";
        hil->start(BJT_HIL, QStringList{"--link", app->boardPath(), "--throttle", "--no-noise",
                                        "--verbose", "--clock-file", clockPath} +
                                chip);
        QVERIFY(hil->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app->boardPath()).isSymLink(), 10000);
        simulatedClock = std::make_unique<SimulatedClock>(clockPath);
        QVERIFY2(simulatedClock->ok(), qPrintable("no clock file " + clockPath));
        platform::setTickSourceForTests([this] { return simulatedClock->milliseconds(); });
    }
    void openWindows() {
        app->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(app->errors.join('|')));
    }
    // Stops bjt-hil; true if it ran to the end without the firmware halting.
    bool stopHil() {
        hil->terminate();
        if (!hil->waitForFinished(10000)) return false;
        readHilLog();
        qInfo("%s", hil->readAllStandardOutput().trimmed().split('\n').last().constData());
        return hil->exitStatus() == QProcess::NormalExit && hil->exitCode() == 0;
    }

    void readHilLog() {
        partialLine += hil->readAllStandardError();
        qsizetype end;
        while ((end = partialLine.indexOf('\n')) >= 0) {
            DriveChange c;
            if (parseDriveChange(partialLine.left(end), &c)) changes.append(c);
            partialLine.remove(0, end + 1);
        }
    }

    // The six readouts against the circuit model's operating point for the two duties, in
    // counts; the currents as the drop across their resistor.
    void checkReadoutsShowTheModel(int dutyVU, int dutyVI) {
        bjtsim::CircuitParams quiet;
        quiet.noise = false;
        const bjtsim::CircuitModel model(quiet);
        const bjtsim::OperatingPoint op = model.operatingPoint(uint8_t(dutyVU), uint8_t(dutyVI));
        const int vu = model.countOf(op.vu), vce = model.countOf(op.vce);
        const int vi = model.countOf(op.vi), vbe = model.countOf(op.vbe);
        struct Expected {
            const char* name;
            double got, model;  // counts
        };
        // The currents as the drop across their resistor; the readouts' last digit is worth
        // 0.07 and 1.1 counts of it.
        const Expected expected[] = {
            {"VU", countsOf(Form1->VU), double(vu)},
            {"VCE", countsOf(Form1->Vce), double(vce)},
            {"VI", countsOf(Form1->VI), double(vi)},
            {"VBE", countsOf(Form1->VBE), double(vbe)},
            {"IC", collectorDropCounts(Form1->Ic->text().toDouble()), double(vu - vce)},
            {"IB", baseDropCounts(Form1->IB->text().toDouble()), double(vi - vbe)},
        };
        for (const Expected& e : expected)
            QVERIFY2(
                std::abs(e.got - e.model) <= 2.0,
                qPrintable(
                    QString("%1: %2 counts, the model %3").arg(e.name).arg(e.got).arg(e.model)));
    }

    // "Connesso" set as asked and "OK" clicked, as the user does it.
    void connectByHand(bool connected) {
        FormArduSerCom->CheckBoxConnesso->setChecked(connected);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(FormArduSerCom->AfComPort1->IsOpen(), connected);
    }
    // The sliders at the given duties on a connected board, then a reconnect by hand.
    void reconnectWithSliders(int dutyVU, int dutyVI) {
        startHil();
        if (QTest::currentTestFailed()) return;
        openWindows();
        if (QTest::currentTestFailed()) return;
        // Past the restart of the first opening, even at a third of real time.
        QTest::qWait(4500);
        Form1->TrackBar1->setPosition(dutyVU);
        Form1->TrackBar2->setPosition(dutyVI);
        QTRY_VERIFY_WITH_TIMEOUT(
            !dutiesOf(changes, 5).isEmpty() && dutiesOf(changes, 5).last() == dutyVI, 10000);
        connectByHand(false);
        if (QTest::currentTestFailed()) return;
        connectByHand(true);
    }

private slots:
    void cleanup() {
        app.reset();  // closes the port before the line goes, puts the clock back
        simulatedClock.reset();
        if (hil && hil->state() != QProcess::NotRunning) {
            hil->kill();
            hil->waitForFinished(5000);
        }
        hil.reset();
        partialLine.clear();
        changes.clear();
    }

    // With "On" ticked the readouts show the circuit model's operating point for the two
    // slider settings, read through the firmware's converter.
    void onShowsTheCircuitModel_data() {
        QTest::addColumn<int>("dutyVU");
        QTest::addColumn<int>("dutyVI");
        QTest::newRow("active region") << 200 << 60;
        QTest::newRow("saturated") << 120 << 180;
        QTest::newRow("base off") << 150 << 0;
    }
    void onShowsTheCircuitModel() {
        QFETCH(int, dutyVU);
        QFETCH(int, dutyVI);
        startHil();
        if (QTest::currentTestFailed()) return;
        openWindows();
        if (QTest::currentTestFailed()) return;
        Form1->TrackBar1->setPosition(dutyVU);
        Form1->TrackBar2->setPosition(dutyVI);
        // The base filter's 60 ms many times over, even at well below real time.
        QTRY_VERIFY_WITH_TIMEOUT(
            !changes.isEmpty() && changes.last().seconds > 0 && hil->state() == QProcess::Running,
            5000);
        QTest::qWait(1500);
        for (QLabel* readout : {Form1->VU, Form1->Vce, Form1->Ic, Form1->VI, Form1->VBE, Form1->IB})
            readout->clear();
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY(Form1->CheckBox1->isChecked());
        // IB is written last of the six, in the same step as the others.
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->IB->text().isEmpty(), 5000);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));

        checkReadoutsShowTheModel(dutyVU, dutyVI);
        QVERIFY(stopHil());
    }

    // After a reconnect the restarted board drives what the sliders show, with no further
    // command from the user.
    void reconnectLeavesTheBoardDrivingTheSliders() {
        reconnectWithSliders(128, 128);
        if (QTest::currentTestFailed()) return;
        // The opening restarted the chip (its outputs fell to 0); then the program gave the
        // duties back.
        const QList<int> restarted{128, 0, 128};
        QTRY_VERIFY_WITH_TIMEOUT(
            dutiesOf(changes, 3).size() >= 3 &&
                dutiesOf(changes, 3).mid(dutiesOf(changes, 3).size() - 3) == restarted,
            15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            dutiesOf(changes, 5).size() >= 3 &&
                dutiesOf(changes, 5).mid(dutiesOf(changes, 5).size() - 3) == restarted,
            15000);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QVERIFY(stopHil());
    }

    // "On" ticked at once after the opening: the first block shows the circuit for the
    // sliders, not an average with the zeros of a board that was in its bootloader.
    void onAtOnceAfterAReconnectShowsTheCircuit() {
        reconnectWithSliders(200, 60);
        if (QTest::currentTestFailed()) return;
        for (QLabel* readout : {Form1->VU, Form1->Vce, Form1->Ic, Form1->VI, Form1->VBE, Form1->IB})
            readout->clear();
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->IB->text().isEmpty(), 15000);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        checkReadoutsShowTheModel(200, 60);
        QVERIFY(stopHil());
    }

    // A complete "Analisi 1" on the firmware gives the curves of the same sweep against the
    // simulated board, cell by cell.
    void analisi1MatchesTheSimulatedBoard_data() {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("flashed");
        QTest::newRow("port restored at start") << false << false;
        // "Connesso", "OK" and "Analisi 1" within a few ms of each other.
        QTest::newRow("connected by hand, Analisi 1 at once") << true << false;
        // A new board, its firmware loaded by "Carica firmware" just before.
        QTest::newRow("an empty chip loaded by the window") << false << true;
    }
    void analisi1MatchesTheSimulatedBoard() {
        QFETCH(bool, byHand);
        QFETCH(bool, flashed);
        // The reference: the simulated board on the fast clock.
        platform::setTickSpeedForTests(kReferenceTicks);
        {
            AppFixture ref;
            ref.writeConnectedIni();
            bjtsim::PtyBoardOptions options;
            options.linkPath = ref.boardPath().toStdString();
            options.timeScale = kReferenceCircuit;
            options.circuit.noise = false;
            bjtsim::PtyBoard board(options);
            ref.createWindows();
            QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
            Form1->Button3Click();
            QVERIFY2(ref.errors.isEmpty(), qPrintable(ref.errors.join('|')));
        }
        const ResultTableType reference = ResultTable;

        startHil(flashed ? QStringList{"--empty"} : QStringList{"--firmware", BJT_FIRMWARE_ELF});
        if (QTest::currentTestFailed()) return;
        if (flashed) {
            QVERIFY(QFile::copy(BJT_FIRMWARE_HEX, app->dir.filePath("bjt-firmware.hex")));
            openWindows();
            if (QTest::currentTestFailed()) return;
            QSignalSpy loaded(FormArduSerCom, &TFormArduSerCom::firmwareLoadFinished);
            FormArduSerCom->loadFirmware();
            QVERIFY(loaded.wait(30000));
            QVERIFY2(loaded.first().first().toBool(), qPrintable(app->errors.join('|')));
            QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        } else if (byHand) {
            app->writeIni("[ArduSerCom]\nComPort=1\nOpened=0\n");
            app->createWindows();
            connectByHand(true);
            if (QTest::currentTestFailed()) return;
        } else {
            openWindows();
            if (QTest::currentTestFailed()) return;
        }
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        qInfo("Analisi 1 on the firmware: %.1f s", clock.elapsed() / 1000.0);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(Form2->Memo1->toPlainText().split('\n').size(), 51);
        QCOMPARE(Form1->TrackBar1->Position(), 0);
        QCOMPARE(Form1->TrackBar2->Position(), 0);
        QVERIFY2(stopHil(), "bjt-hil did not stop cleanly");

        // The firmware put every step on its timers: after the boot's 0, the collector drive
        // 5..250 at each of the eight base drives 40..180, then both back to 0.
        QList<int> collector{0}, base{0};
        for (int step = 0; step < sweep::kSteps; ++step) {
            base.append(sweep::baseDuty(step));
            for (int point = 0; point < sweep::kPoints; ++point)
                collector.append(sweep::collectorDuty(point));
        }
        collector.append(0);
        base.append(0);
        // An empty chip, then the new program's start after the load and the reopening's
        // restart: each begins at 0, however many of those zeros bjt-hil reported.
        const auto oneLeadingZero = [flashed](QList<int> duties) {
            while (flashed && duties.size() > 1 && duties[0] == 0 && duties[1] == 0)
                duties.removeFirst();
            return duties;
        };
        QCOMPARE(oneLeadingZero(dutiesOf(changes, 3)), collector);
        QCOMPARE(oneLeadingZero(dutiesOf(changes, 5)), base);

        // When each point was measured in circuit time: its readings end at the next drive
        // change and take well under kReadings. A point is comparable when both filters had
        // settled to within a count of their last step by then, as every point should on a
        // program clock that follows the simulation's; a few may be spared for a bjt-hil that
        // stalled past the clock's two seconds.
        int first = 0;
        while (first < changes.size() && !(changes[first].pin == 5 && changes[first].duty == 40))
            ++first;
        QVERIFY(first + 8 * 51 < changes.size());
        const bjtsim::CircuitParams circuit;
        bool comparable[8][51];
        QStringList unsettled;
        double shortestCollector = 1e9, shortestBase = 1e9;
        for (int p = 0; p < 8; ++p) {
            const int at = first + 51 * p;  // the base step, then its 50 collector steps
            QCOMPARE(changes[at].pin, 5);
            shortestBase = std::min(shortestBase, changes[at + 1].seconds - changes[at].seconds);
            for (int j = 1; j <= 50; ++j) {
                QCOMPARE(changes[at + j].pin, 3);
                const double measured = changes[at + j + 1].seconds - kReadings;
                const double collectorSettle = measured - changes[at + j].seconds;
                const double baseSettle = measured - changes[at].seconds;
                const int collectorStep = j > 1 ? 5 : p > 0 ? 245 : 5;  // from 250 back to 5
                const int baseStep = p > 0 ? 20 : 40;
                shortestCollector = std::min(shortestCollector, collectorSettle + kReadings);
                comparable[p][j] =
                    unsettledCounts(collectorStep, circuit.tauCollector, collectorSettle) <= 1 &&
                    unsettledCounts(baseStep, circuit.tauBase, baseSettle) <= 1;
                if (!comparable[p][j])
                    unsettled << QString("base %1 collector %2 after %3 s")
                                     .arg(p)
                                     .arg(5 * j)
                                     .arg(collectorSettle);
            }
        }
        qInfo(
            "shortest steps in circuit time: %.1f ms after a collector step, %.1f ms after a "
            "base step; %d of 400 points not settled",
            shortestCollector * 1000, shortestBase * 1000, int(unsettled.size()));
        QVERIFY2(unsettled.size() <= 20,
                 qPrintable("the circuit got less time than the program waited: " +
                            unsettled.join(", ")));

        // Cell by cell, in counts: voltages, and currents as their resistor's drop; 2 counts
        // is the converter's last bit either way on both sides. IC also within 3 % where it is
        // flat.
        double worstVolts = 0, worstDrop = 0, worstFlat = 0;
        for (int p = 0; p < 8; ++p) {
            for (int row = 0; row <= 50; ++row) {
                const int step = row == 0 ? 50 : row;  // row 0 is the point at drive 250
                if (!comparable[p][step]) continue;
                const double v = ResultTable[row][2 * p], vRef = reference[row][2 * p];
                const double i = ResultTable[row][2 * p + 1], iRef = reference[row][2 * p + 1];
                const double dv = std::abs(v - vRef) / kVoltsPerCount;
                const double di = row == 0 ? std::abs(baseDropCounts(i - iRef))
                                           : std::abs(collectorDropCounts(i - iRef));
                const bool flat = row > 0 && vRef > 1.0;
                const double relative = flat ? std::abs(i - iRef) / std::abs(iRef) : 0;
                worstVolts = std::max(worstVolts, dv);
                worstDrop = std::max(worstDrop, di);
                worstFlat = std::max(worstFlat, relative);
                const QString where = QString("base step %1 row %2: %3 %4, simulated board %5 %6")
                                          .arg(p)
                                          .arg(row)
                                          .arg(v)
                                          .arg(i)
                                          .arg(vRef)
                                          .arg(iRef);
                QVERIFY2(dv <= 2.0, qPrintable(where));
                QVERIFY2(di <= 2.0, qPrintable(where));
                QVERIFY2(relative <= 0.03, qPrintable(where));
            }
        }
        qInfo(
            "largest difference: %.2f counts of voltage, %.2f counts of resistor drop, "
            "%.2f %% of a flat IC",
            worstVolts, worstDrop, worstFlat * 100);
        // The curves are real ones, not two tables of zeros: the lower base steps reach a flat
        // IC that grows with the base drive.
        QVERIFY(ResultTable[50][1] > 0.1);
        for (int p = 1; p < 4; ++p)
            QVERIFY(ResultTable[50][2 * p + 1] > 1.2 * ResultTable[50][2 * p - 1]);
    }
};

QTEST_MAIN(TestProgramOnHil)
#include "tst_program_on_hil.moc"
