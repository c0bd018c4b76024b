// "Analisi 1" started as the very first thing after the port opened, on the simulated board with
// a calibration stored: the board restarting at the opening or not, and at a second opening. The
// sweep's first commands are the chip's reference; the board announces itself after the
// opening, so that announcement must not pass for a reply nor hold a reply back past its wait,
// or the record would take the supply as nominal for a board that reads its reference.
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "platform/tick_count.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"

namespace {

// Program ticks per real ms and the board's time scale alike: the 500 ms reply wait is 50 real
// ms, more than the line's settling after an opening (20 real ms), before which nothing the
// board says reaches the program.
constexpr double kFast = 10.0;
constexpr double kSupplyV = 4.80, kBandgapV = 1.080;

sweep::CircuitCalibration calibration() {
    sweep::CircuitCalibration c;
    c.bandgapVolts = kBandgapV;
    c.collectorOhms = 330;
    c.baseOhms = 56000;
    c.supplyVolts = 4.95;
    return c;
}

QByteArray supplyLine(const QByteArray& text) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("# supply: 1 ")) return line;
    return QByteArray();
}

}  // namespace

class TestSweepAfterOpening : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;

private slots:
    void cleanup() {
        app.reset();
        board.reset();
        platform::setTickSpeedForTests(1.0);
    }

    void referenceReadAtOnce_data() {
        QTest::addColumn<int>("resetOnOpenMs");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("board not restarted") << 0 << false;
        QTest::newRow("board restarted") << 1000 << false;
        QTest::newRow("board restarted, port opened again") << 1000 << true;
    }
    void referenceReadAtOnce() {
        QFETCH(int, resetOnOpenMs);
        QFETCH(bool, reopened);
        platform::setTickSpeedForTests(kFast);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = kFast;
        options.circuit.supply = kSupplyV;
        options.circuit.bandgap = kBandgapV;
        options.resetOnOpenMs = resetOnOpenMs;
        options.log = qEnvironmentVariableIsSet("BJT_BOARD_LOG");
        board = std::make_unique<bjtsim::PtyBoard>(options);
        app->createWindows();
        platform::AfComPort& port = *FormArduSerCom->AfComPort1;
        QVERIFY(port.IsOpen());
        Form1->setCalibration(calibration());
        if (reopened) {
            // The board has answered on the first opening; the second opening's sweep is the
            // one judged.
            QCOMPARE(int(FormArduSerCom->RdAna(5)), 1023);  // tied to the supply
            QVERIFY(FormArduSerCom->LastReadReplied());
            port.ClosePort();
            port.OpenPort();
            QVERIFY(port.IsOpen());
        }
        board->clearReceived();
        Form1->Button3Click();

        const std::vector<std::string> frames = board->frames();
        QVERIFY(!frames.empty());
        QCOMPARE(frames.front(), std::string("A>"));
        const analyser::MeasurementRecord& record = Form1->measurementRecord();
        QCOMPARE(record.state(1), analyser::MeasurementRecord::State::Complete);
        QVERIFY(record.reference(1, false).has_value());
        QVERIFY(record.reference(1, true).has_value());
        // 1.080 V of 4.80 V: 230.2 counts, against a reference under 1023 that a ready byte
        // taken for a reply's first byte ('R' below 0xF6 00) could never give.
        const double expected = kBandgapV / kSupplyV * 1023;
        QVERIFY2(std::abs(*record.reference(1, false) - expected) < 1.0,
                 qPrintable(QString::number(*record.reference(1, false))));
        const QByteArray line = supplyLine(record.text("bjt", QDateTime::currentDateTimeUtc()));
        QVERIFY2(line.endsWith(" from=reference"), line.constData());
        QVERIFY2(std::abs(*record.supplyOf(1) - kSupplyV) < 0.02,
                 qPrintable(QString::number(*record.supplyOf(1))));
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
    }
};

QTEST_MAIN(TestSweepAfterOpening)
#include "tst_sweep_after_opening.moc"
