// A part brought to the operating point on the simulated board and measured there: the figures
// held to the card's own at that IC and VCE, and the parts that cannot get there named.
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "link/board_protocol.h"
#include "platform/serial/afcomport.h"
#include "platform/tick_count.h"
#include "series/part_circuit.h"
#include "series/point_measurement.h"
#include "series/protocol_board_access.h"
#include "sim/pty_board.h"
#include "tests/series/card_point.h"
#include "tests/support/model_cards.h"
#include "tests/support/test_folder.h"

namespace {
// The program's clock and the board this much faster than real time: the 500 ms reply wait is
// 100 real ms, more than a loaded machine's pseudo-terminal has held a command back.
constexpr double kFast = 5.0;
}  // namespace

Q_DECLARE_METATYPE(series::Outcome)
Q_DECLARE_METATYPE(series::CircuitSource)

class TestOperatingPoint : public QObject {
    Q_OBJECT
    TestFolder dir;
    std::unique_ptr<bjtsim::PtyBoard> board;
    std::unique_ptr<platform::AfComPort> port;
    std::unique_ptr<boardlink::BoardProtocol> link;

    void start(const device::TransistorParams& card, const bjtsim::CircuitParams& circuit = {}) {
        bjtsim::PtyBoardOptions o;
        o.linkPath = dir.boardPath().toStdString();
        o.timeScale = kFast;
        o.circuit = circuit;
        o.circuit.transistor = card;
        o.log = qEnvironmentVariableIsSet("BJT_BOARD_LOG");
        board = std::make_unique<bjtsim::PtyBoard>(o);
        port = std::make_unique<platform::AfComPort>();
        port->setObjectName("AfComPort1");
        port->setDeviceNames({{1, dir.boardPath()}});
        port->setComNumber(1);
        // Made before the opening, as the link window's is: a link made after it misses the
        // opening, sends before the board says it is ready and takes that byte for a reply's.
        link = std::make_unique<boardlink::BoardProtocol>(*port);
        port->OpenPort();
        QVERIFY(port->IsOpen());
    }

    series::PointResult measure(const series::Target& target) {
        series::ProtocolBoardAccess access(*link);
        return series::measureAtTarget(access, sweep::Circuit{}, target, {});
    }

private slots:
    void init() { platform::setTickSpeedForTests(kFast); }
    void cleanup() {
        link.reset();
        port.reset();
        board.reset();
        platform::setTickSpeedForTests(1.0);
    }

    // The circuit a part is converted with: the calibration's resistors at the supply its
    // reference gives on this board, the nominal supply where the reference goes unanswered,
    // the nominal circuit without a calibration.
    void partCircuit_data() {
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<bool>("answersReference");
        QTest::addColumn<series::CircuitSource>("source");
        QTest::addColumn<double>("supply");
        QTest::newRow("calibrated") << true << true << series::CircuitSource::Calibrated << 4.71;
        QTest::newRow("reference unanswered")
            << true << false << series::CircuitSource::CalibratedNominalSupply << 5.0;
        QTest::newRow("no calibration") << false << true << series::CircuitSource::Nominal << 5.0;
    }
    void partCircuit() {
        QFETCH(bool, calibrated);
        QFETCH(bool, answersReference);
        QFETCH(series::CircuitSource, source);
        QFETCH(double, supply);
        bjtsim::CircuitParams circuit;
        circuit.supply = 4.71;
        circuit.bandgap = 1.13;
        circuit.answersBandgap = answersReference;
        start({}, circuit);
        std::optional<sweep::CircuitCalibration> calibration;
        if (calibrated) calibration = sweep::CircuitCalibration{1.13, 337.0, 55100.0, 4.7};
        series::ProtocolBoardAccess access(*link);
        const series::PartCircuit c = series::partCircuit(access, calibration);
        QCOMPARE(c.source, source);
        QVERIFY2(std::abs(c.circuit.supplyVolts / supply - 1) < 0.001,
                 qPrintable(QString::number(c.circuit.supplyVolts, 'f', 4)));
        QCOMPARE(c.circuit.collectorOhms, calibrated ? 337.0 : 330.0);
        QCOMPARE(c.circuit.baseOhms, calibrated ? 55100.0 : 56000.0);
    }

    // What the nominal circuit reaches: VCE plus IC across 330 ohm within the 5 V supply.
    void targetLimits_data() {
        QTest::addColumn<double>("icMa");
        QTest::addColumn<double>("vceV");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("defaults") << 1.0 << 3.0 << true;
        QTest::newRow("6 mA at 3 V: 4.98 V") << 6.0 << 3.0 << true;
        QTest::newRow("7 mA at 3 V: 5.31 V") << 7.0 << 3.0 << false;
        QTest::newRow("1 mA at 4.67 V") << 1.0 << 4.67 << true;
        QTest::newRow("1 mA at 4.7 V") << 1.0 << 4.7 << false;
        QTest::newRow("no current") << 0.0 << 3.0 << false;
        QTest::newRow("no voltage") << 1.0 << 0.0 << false;
        QTest::newRow("not a number") << qQNaN() << 3.0 << false;
    }
    void targetLimits() {
        QFETCH(double, icMa);
        QFETCH(double, vceV);
        QFETCH(bool, reachable);
        QString why;
        QCOMPARE(series::targetReachable(sweep::Circuit{}, {icMa, vceV}, &why), reachable);
        QCOMPARE(why.isEmpty(), reachable);
    }

    void figuresAtTarget_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("icMa");
        QTest::addColumn<double>("vceV");
        QTest::newRow("default part, 1 mA 3 V") << QString("IS=1.8e-14 BF=300") << 1.0 << 3.0;
        QTest::newRow("low gain, 1 mA 3 V") << QString("IS=5e-15 BF=120 VAF=40") << 1.0 << 3.0;
        QTest::newRow("BC547B, 1 mA 3 V") << QString(cards::kBc547b.text) << 1.0 << 3.0;
        QTest::newRow("2N3904, 2 mA 2 V") << QString(cards::k2n3904.text) << 2.0 << 2.0;
        QTest::newRow("BC337, 0.5 mA 4 V") << QString(cards::kBc337.text) << 0.5 << 4.0;
    }
    void figuresAtTarget() {
        QFETCH(QString, card);
        QFETCH(double, icMa);
        QFETCH(double, vceV);
        const device::TransistorParams params = cards::cardOf(card);
        start(params);
        const series::PointResult r = measure({icMa, vceV});
        QCOMPARE(r.outcome, series::Outcome::Measured);
        const bjtsim::OperatingPoint truth = cards::cardAt(params, icMa * 1e-3, vceV);
        const double hfe = truth.ic / truth.ib;
        qInfo("hFE %.2f (card %.2f), VBE %.5f V (card %.5f), IB %.4f uA (card %.4f)", r.hfe.value,
              hfe, r.vbeV.value, truth.vbe, r.ibUa.value, truth.ib * 1e6);
        QVERIFY2(std::abs(r.hfe.value / hfe - 1) < 0.01, qPrintable(QString::number(r.hfe.value)));
        QVERIFY2(std::abs(r.vbeV.value - truth.vbe) < 1e-3,
                 qPrintable(QString::number(r.vbeV.value, 'f', 5)));
        QVERIFY(std::abs(r.ibUa.value / (truth.ib * 1e6) - 1) < 0.01);
        // The scatter is that of single readings: above 0, and well under the figure.
        QVERIFY(r.hfe.sigma > 0 && r.hfe.sigma < 0.2 * r.hfe.value);
        QVERIFY(r.vbeV.sigma > 0 && r.vbeV.sigma < 0.02);
        // Four points, two on each side of the target in VCE and in IC.
        QCOMPARE(r.brackets.size(), size_t(4));
        QVERIFY(r.brackets[0].vceV < vceV + 0.01 && r.brackets[1].vceV > vceV - 0.01);
        QCOMPARE(r.brackets[2].baseDuty, r.brackets[0].baseDuty + 1);
        // Left where the last point had it.
        QCOMPARE(board->duty(5), r.brackets[3].baseDuty);
    }

    void partThatCannotGetThere_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("vceV");
        QTest::addColumn<series::Outcome>("outcome");
        QTest::newRow("empty socket") << "empty" << 3.0 << series::Outcome::NoPart;
        QTest::newRow("backwards BC547B") << "backwards" << 3.0 << series::Outcome::NoGain;
        QTest::newRow("gain 10") << "gain 10" << 3.0 << series::Outcome::NoGain;
        QTest::newRow("saturated at VCE 0.3 V") << "default" << 0.3 << series::Outcome::Saturated;
    }
    void partThatCannotGetThere() {
        QFETCH(QString, what);
        QFETCH(double, vceV);
        QFETCH(series::Outcome, outcome);
        device::TransistorParams p;
        if (what == "empty")
            p = cards::emptySocket();
        else if (what == "backwards")
            p = cards::backwards(cards::cardOf(cards::kBc547b.text));
        else if (what == "gain 10")
            p.bf = 10;
        start(p);
        const series::PointResult r = measure({1.0, vceV});
        QCOMPARE(r.outcome, outcome);
        QVERIFY(r.brackets.empty());
    }

    // The part sits at the point for the whole soak, and every reading of the four points comes
    // after it.
    void soakHeldAtThePoint() {
        start({});
        struct Watched : series::ProtocolBoardAccess {
            using ProtocolBoardAccess::ProtocolBoardAccess;
            int collector = 0, base = 0, soakBase = -1, readsAfterSoak = 0;
            bool soaked = false;
            bool setDrives(int u, int d) override {
                collector = u;
                base = d;
                return ProtocolBoardAccess::setDrives(u, d);
            }
            bool read(series::Reading* r) override {
                if (soaked) ++readsAfterSoak;
                return ProtocolBoardAccess::read(r);
            }
            bool wait(uint32_t ms) override {
                if (ms == 30000) {
                    soaked = true;
                    soakBase = base;
                }
                return ProtocolBoardAccess::wait(ms);
            }
        };
        Watched access(*link);
        series::MeasurementSettings settings;
        settings.soakMs = 30000;
        const series::PointResult r =
            series::measureAtTarget(access, sweep::Circuit{}, {1.0, 3.0}, settings);
        QCOMPARE(r.outcome, series::Outcome::Measured);
        QVERIFY(access.soaked);
        QVERIFY(access.soakBase == r.brackets[0].baseDuty ||
                access.soakBase == r.brackets[3].baseDuty);
        QVERIFY(access.readsAfterSoak >= 4 * settings.readings);
    }

    void boardLostMidway() {
        start({});
        QTimer::singleShot(200, [this] { board->closeLine(); });
        const series::PointResult r = measure({1.0, 3.0});
        QCOMPARE(r.outcome, series::Outcome::BoardLost);
    }
};

QTEST_MAIN(TestOperatingPoint)
#include "tst_operating_point.moc"
