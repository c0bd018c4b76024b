// The firmware's command set on the in-memory board: replies byte for byte, pin state, the frame
// timeout in board time, the log lines, and the circuit behind the analog channels.
#include <QSet>
#include <QTest>
#include <cmath>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/circuit_options.h"
#include "tests/sim/command_table.h"
#include "tests/support/circuit_with_options.h"
#include "tests/support/wire.h"

using bjtsim::Board;

namespace {

bjtsim::CircuitParams quiet() {
    bjtsim::CircuitParams p;
    p.noise = false;
    return p;
}

// Feeds bytes arriving at time t; returns every reply byte, in order.
QByteArray feed(Board& b, const QByteArray& bytes, double t, QStringList* texts = nullptr) {
    QByteArray out;
    for (char c : bytes) {
        if (auto cmd = b.receive(uint8_t(c), t)) {
            out.append(cmd->reply.data(), int(cmd->reply.size()));
            if (texts) texts->append(QString::fromStdString(cmd->text));
        }
    }
    return out;
}

using Timed = std::vector<std::pair<int, QByteArray>>;  // (arrival in ms, bytes)

// A quiet board's circuit with the command-line options given.
bjtsim::CircuitParams withOptions(const QStringList& args) {
    return circuitWithOptions(args, quiet());
}

// The count of one "A" frame, read `at` seconds after the board started.
int readCount(Board& b, int channel, double at) {
    const QByteArray r = feed(b, QByteArray("A") + protocol::digit(channel), at);
    if (r.size() != 2) qFatal("channel %d: %d reply bytes", channel, int(r.size()));
    return wire::countOf(r);
}

}  // namespace

Q_DECLARE_METATYPE(Timed)

class TestBoard : public QObject {
    Q_OBJECT
private slots:
    void commands_data() { addCommandRows(); }
    void commands();
    void pinState();
    void frameTimeout_data();
    void frameTimeout();
    void logText_data();
    void logText();
    void analogFollowsCircuit_data();
    void analogFollowsCircuit();
    void bandgapCount_data();
    void bandgapCount();
    void bandgapNoise();
    void firmwareWithoutTheBandgap();
    void fullScaleWhateverTheSupply_data();
    void fullScaleWhateverTheSupply();
    void currentsFollowResistors_data();
    void currentsFollowResistors();
    void badCircuitOptions_data();
    void badCircuitOptions();
    void resistorInSocket_data();
    void resistorInSocket();
};

void TestBoard::commands() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    Board b(quiet());
    QCOMPARE(feed(b, sent, 0.0), reply);
}

void TestBoard::pinState() {
    Board b(quiet());
    for (int pin = 0; pin < Board::kPins; ++pin) {
        QCOMPARE(b.duty(pin), 0);
        QCOMPARE(b.pinMode(pin), int(bjtsim::ModeInput));
        QCOMPARE(b.level(pin), 0);
    }
    QCOMPARE(b.duty(20), -1);
    QCOMPARE(b.duty(-1), -1);
    feed(b,
         bytes("U3\x80"
               "U=\xff"
               "P=2"
               "O71"
               "O=1"),
         0.0);
    QCOMPARE(b.duty(3), 128);
    QCOMPARE(b.duty(13), 255);
    QCOMPARE(b.pinMode(13), int(bjtsim::ModeInputPullup));
    QCOMPARE(b.level(7), 1);
    QCOMPARE(b.level(13), 1);
    // Refused frames change nothing.
    feed(b,
         bytes("UD\x05"
               "P=3"
               "O73"
               "P=/"),
         0.0);
    QCOMPARE(b.pinMode(13), int(bjtsim::ModeInputPullup));
    QCOMPARE(b.level(7), 1);
}

void TestBoard::frameTimeout_data() {
    QTest::addColumn<Timed>("timed");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("duty3");
    QTest::newRow("argument at 50 ms") << Timed{{0, "A"}, {50, "5"}} << bytes("\xff\x03") << 0;
    QTest::newRow("argument at 51 ms dropped") << Timed{{0, "A"}, {51, "5"}} << QByteArray() << 0;
    QTest::newRow("next frame after a dropped one")
        << Timed{{0, "A"}, {60, "5"}, {61, "A5"}} << bytes("\xff\x03") << 0;
    QTest::newRow("last argument late")
        << Timed{{0, "U3"}, {70, "\x40"}, {80, bytes("U3\x20")}} << bytes("K") << 0x20;
    QTest::newRow("late letter starts a frame")
        << Timed{{0, "U"}, {60, "A"}, {61, "5"}} << bytes("\xff\x03") << 0;
    QTest::newRow("time counts from the letter")
        << Timed{{0, "U"}, {30, "3"}, {60, "\x40"}} << QByteArray() << 0;
}

void TestBoard::frameTimeout() {
    QFETCH(Timed, timed);
    QFETCH(QByteArray, reply);
    QFETCH(int, duty3);
    Board b(quiet());
    QByteArray got;
    for (const auto& [ms, chunk] : timed) got += feed(b, chunk, ms / 1000.0);
    QCOMPARE(got, reply);
    QCOMPARE(b.duty(3), duty3);
}

void TestBoard::logText_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("text");
    QTest::newRow("U") << bytes("U3\x80") << "U pin 3 value 128 -> K";
    QTest::newRow("A count") << bytes("A5") << "A ch 5 -> 1023";
    QTest::newRow("A refused") << bytes("A6") << "A ch 6 -> no reply";
    QTest::newRow("P") << bytes("P=2") << "P pin 13 mode 2 -> K";
    QTest::newRow("P no mode chosen") << bytes("P3/") << "P pin 3 mode 255 -> no reply";
    QTest::newRow("I") << bytes("I2") << "I pin 2 -> 0";
    QTest::newRow("O") << bytes("O71") << "O pin 7 level 1 -> K";
}

void TestBoard::logText() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, text);
    Board b(quiet());
    QStringList texts;
    feed(b, sent, 0.0, &texts);
    QCOMPARE(texts, QStringList{text});
}

void TestBoard::analogFollowsCircuit_data() {
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<int>("readAfterMs");
    QTest::addColumn<bool>("settled");
    QTest::newRow("real time, 600 ms") << 1.0 << 600 << true;
    QTest::newRow("real time, 30 ms") << 1.0 << 30 << false;
    QTest::newRow("20x, 30 ms") << 20.0 << 30 << true;
}

// The four channels read the circuit driven by pins 3 and 5, with the filters running on the
// board's time scale.
void TestBoard::analogFollowsCircuit() {
    QFETCH(double, timeScale);
    QFETCH(int, readAfterMs);
    QFETCH(bool, settled);
    Board b(quiet(), timeScale);
    QCOMPARE(feed(b,
                  bytes("U3\xc8"
                        "U5\x64"),
                  0.0),
             bytes("KK"));
    const bjtsim::OperatingPoint final = b.circuit().operatingPoint(200, 100);
    bool allWithinOne = true;
    for (int ch = 0; ch < 4; ++ch) {
        const QByteArray r = feed(b, QByteArray("A") + char('0' + ch), readAfterMs / 1000.0);
        QCOMPARE(r.size(), 2);
        const int count = wire::countOf(r);
        const int want = b.circuit().countOf(bjtsim::channelVolts(final, ch));
        allWithinOne = allWithinOne && std::abs(count - want) <= 1;
    }
    QCOMPARE(allWithinOne, settled);
}

void TestBoard::bandgapCount_data() {
    QTest::addColumn<QString>("supply");
    QTest::addColumn<QString>("bandgap");
    QTest::addColumn<int>("count");  // round(bandgap / supply * 1023)
    QTest::newRow("4.6 V, 1.0 V") << "4.6"
                                  << "1.0" << 222;
    QTest::newRow("4.6 V, 1.1 V") << "4.6"
                                  << "1.1" << 245;
    QTest::newRow("4.6 V, 1.2 V") << "4.6"
                                  << "1.2" << 267;
    QTest::newRow("5.0 V, 1.0 V") << "5.0"
                                  << "1.0" << 205;
    QTest::newRow("5.0 V, 1.1 V") << "5.0"
                                  << "1.100" << 225;
    QTest::newRow("5.0 V, 1.2 V") << "5.0"
                                  << "1.2" << 246;
    QTest::newRow("5.1 V, 1.0 V") << "5.1"
                                  << "1.0" << 201;
    QTest::newRow("5.1 V, 1.1 V") << "5.1"
                                  << "1.1" << 221;
    QTest::newRow("5.1 V, 1.2 V") << "5.1"
                                  << "1.2" << 241;
}

// Channel 14 reads the bandgap against the supply, the converter's reference; the channels
// between the inputs and it, and those past it, stay unanswered.
void TestBoard::bandgapCount() {
    QFETCH(QString, supply);
    QFETCH(QString, bandgap);
    QFETCH(int, count);
    Board b(withOptions({"--supply", supply, "--bandgap", bandgap}));
    QCOMPARE(readCount(b, protocol::kBandgapChannel, 0.0), count);
    for (int channel : {6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 255})
        QCOMPARE(feed(b, QByteArray("A") + protocol::digit(channel), 0.0), QByteArray());
}

// A firmware older than the reference's reading leaves channel 14 unanswered, as every other
// channel outside 0..5; the inputs still answer.
void TestBoard::firmwareWithoutTheBandgap() {
    bjtsim::CircuitParams p = quiet();
    p.answersBandgap = false;
    Board b(p);
    QCOMPARE(feed(b, "A>", 0.0), QByteArray());
    QCOMPARE(readCount(b, 5, 0.0), 1023);
    QCOMPARE(readCount(b, 0, 0.0), 0);
    QCOMPARE(feed(b, "A>A5", 0.0), wire::count(1023));
}

// With the converter's noise, the reference's readings spread as every channel's do: within a
// count of the clean one, and averaging to it.
void TestBoard::bandgapNoise() {
    bjtsim::CircuitParams p = withOptions({"--supply", "4.8", "--bandgap", "1.08"});
    p.noise = true;
    Board b(p);
    const double clean = 1.08 / 4.8 * 1023;  // 230.18
    double sum = 0;
    QSet<int> seen;
    constexpr int kReadings = 400;
    for (int i = 0; i < kReadings; ++i) {
        const int c = readCount(b, protocol::kBandgapChannel, i * 0.001);
        QVERIFY2(std::abs(c - clean) < 1.5, qPrintable(QString::number(c)));
        seen.insert(c);
        sum += c;
    }
    QVERIFY(seen.size() >= 2);
    QVERIFY2(std::abs(sum / kReadings - clean) < 0.15,
             qPrintable(QString::number(sum / kReadings)));
}

void TestBoard::fullScaleWhateverTheSupply_data() {
    QTest::addColumn<QString>("supply");
    QTest::newRow("4.6 V") << "4.6";
    QTest::newRow("5.0 V") << "5.0";
    QTest::newRow("5.1 V") << "5.1";
}

// The PWM's high level and the converter's reference are the same supply: VU at duty 255 is
// full scale and at duty 128 half of it, whatever that supply is; the bandgap is not.
void TestBoard::fullScaleWhateverTheSupply() {
    QFETCH(QString, supply);
    Board b(withOptions({"--supply", supply}));
    QCOMPARE(feed(b, bytes("U3\xff"), 0.0), bytes("K"));
    QCOMPARE(readCount(b, bjtsim::ChannelVU, 1.0), 1023);
    QCOMPARE(feed(b, bytes("U3\x80"), 1.0), bytes("K"));
    QCOMPARE(readCount(b, bjtsim::ChannelVU, 2.0), 514);  // round(128 / 255 * 1023)
    QCOMPARE(b.circuit().params().supply, supply.toDouble());
}

void TestBoard::currentsFollowResistors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("rc");
    QTest::addColumn<double>("rb");
    QTest::newRow("nominal") << QStringList{} << 330.0 << 56000.0;
    QTest::newRow("RC doubled") << QStringList{"--rc", "660"} << 660.0 << 56000.0;
    QTest::newRow("RB doubled") << QStringList{"--rb", "112000"} << 330.0 << 112000.0;
    QTest::newRow("RC 335, RB 55.1k, 4.8 V")
        << QStringList{"--rc", "335", "--rb", "55100", "--supply", "4.8"} << 335.0 << 55100.0;
}

namespace {

// The collector and base currents that one board's readings give, with its own resistors and
// supply, at VU duty 255 and a small base drive.
struct Currents {
    double ic, ib, vbe;
};
Currents measuredCurrents(Board& b) {
    const bjtsim::CircuitParams& p = b.circuit().params();
    if (feed(b, bytes("U3\xffU5\x3c"), 0.0) != bytes("KK")) qFatal("drives refused");
    const auto volts = [&](int channel) {
        return readCount(b, channel, 2.0) * p.supply / bjtsim::kAdcMax;
    };
    const double vbe = volts(bjtsim::ChannelVBE);
    return {(volts(bjtsim::ChannelVU) - volts(bjtsim::ChannelVCE)) / p.rc,
            (volts(bjtsim::ChannelVI) - vbe) / p.rb, vbe};
}

}  // namespace

// The readings move as the circuit says: the collector drop is IC RC, the base drop IB RB, and
// IC = hFE IB. At a small base drive, a larger RC leaves IC where it was and a larger RB lowers
// IB and IC in proportion.
void TestBoard::currentsFollowResistors() {
    QFETCH(QStringList, args);
    QFETCH(double, rc);
    QFETCH(double, rb);
    Board b(withOptions(args));
    const double supply = b.circuit().params().supply;
    QCOMPARE(b.circuit().params().rc, rc);
    QCOMPARE(b.circuit().params().rb, rb);
    const Currents got = measuredCurrents(b);
    // The base drive is 60/255 of the supply, less VBE, through RB.
    const double wantIb = (60.0 / 255.0 * supply - got.vbe) / rb;
    QVERIFY2(std::abs(got.ib / wantIb - 1.0) < 0.015, qPrintable(QString::number(got.ib * 1e6)));
    const bjtsim::OperatingPoint op = b.circuit().operatingPoint(255, 60);
    QVERIFY2(std::abs(got.ic / op.ic - 1.0) < 0.01, qPrintable(QString::number(got.ic * 1e3)));
    QVERIFY2(std::abs(got.ib / op.ib - 1.0) < 0.015, qPrintable(QString::number(got.ib * 1e6)));

    // Against the same board with the nominal resistors: IC follows IB, which follows RB; RC
    // only moves the collector's drop.
    Board nominal(withOptions({"--supply", QString::number(supply)}));
    const Currents ref = measuredCurrents(nominal);
    const double ibRatio = got.ib / ref.ib, icRatio = got.ic / ref.ic;
    QVERIFY2(std::abs(ibRatio / (56000.0 / rb) - 1.0) < 0.05, qPrintable(QString::number(ibRatio)));
    QVERIFY2(std::abs(icRatio / ibRatio - 1.0) < 0.05, qPrintable(QString::number(icRatio)));
}

void TestBoard::badCircuitOptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("supply not a number") << "--supply"
                                         << "5V";
    QTest::newRow("supply comma") << "--supply"
                                  << "4,8";
    QTest::newRow("supply above 5.5") << "--supply"
                                      << "6";
    QTest::newRow("supply zero") << "--supply"
                                 << "0";
    QTest::newRow("bandgap above the chip's") << "--bandgap"
                                              << "2";
    QTest::newRow("bandgap nan") << "--bandgap"
                                 << "nan";
    QTest::newRow("rc zero") << "--rc"
                             << "0";
    QTest::newRow("rc negative") << "--rc"
                                 << "-330";
    QTest::newRow("rb infinite") << "--rb"
                                 << "inf";
    QTest::newRow("rb empty") << "--rb"
                              << "";
    QTest::newRow("socket resistor without a place") << "--socket-resistor"
                                                     << "1000";
    QTest::newRow("socket resistor elsewhere") << "--socket-resistor"
                                               << "cb:1000";
    QTest::newRow("socket resistor zero") << "--socket-resistor"
                                          << "ce:0";
    QTest::newRow("socket resistor no ohms") << "--socket-resistor"
                                             << "be:";
}

// A bad value is refused with a reason and leaves the circuit as it was.
void TestBoard::badCircuitOptions() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    bjtsim::CircuitParams p;
    std::string why;
    bjtsim::OptionResult r =
        bjtsim::parseCircuitOption(name.toStdString(), value.toStdString(), &p, &why);
    if (r == bjtsim::OptionResult::NotMine)
        r = bjtsim::parseBoardCircuitOption(name.toStdString(), value.toStdString(), &p, &why);
    QCOMPARE(int(r), int(bjtsim::OptionResult::Bad));
    QVERIFY(QString::fromStdString(why).startsWith("bad " + name));
    QCOMPARE(p.supply, 5.0);
    QCOMPARE(p.bandgap, 1.1);
    QCOMPARE(p.rc, 330.0);
    QCOMPARE(p.rb, 56000.0);
    QCOMPARE(int(p.socket), int(bjtsim::SocketPart::Transistor));
}

void TestBoard::resistorInSocket_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("vce");  // volts at the two drives below (duty 204 each)
    QTest::addColumn<double>("vbe");
    const double drive = 204.0 / 255.0;
    QTest::newRow("1 kohm C-E, nominal") << QStringList{"--socket-resistor", "ce:1000"}
                                         << 5.0 * drive * 1000.0 / 1330.0 << 5.0 * drive;
    QTest::newRow("1 kohm C-E, RC 335 at 4.95 V")
        << QStringList{"--rc", "335", "--supply", "4.95", "--socket-resistor", "ce:1000"}
        << 4.95 * drive * 1000.0 / 1335.0 << 4.95 * drive;
    QTest::newRow("56 kohm B-E, RB 55.1k at 4.95 V")
        << QStringList{"--rb", "55100", "--supply", "4.95", "--socket-resistor", "be:56000"}
        << 4.95 * drive << 4.95 * drive * 56000.0 / 111100.0;
    QTest::newRow("100 ohm C-E") << QStringList{"--socket-resistor", "ce:100"}
                                 << 5.0 * drive * 100.0 / 430.0 << 5.0 * drive;
}

// A known resistor in place of the transistor divides its drive with the circuit's own resistor
// and leaves the other terminal open at its drive, as the converter draws no current.
void TestBoard::resistorInSocket() {
    QFETCH(QStringList, args);
    QFETCH(double, vce);
    QFETCH(double, vbe);
    Board b(withOptions(args));
    const double supply = b.circuit().params().supply;
    QCOMPARE(feed(b, bytes("U3\xccU5\xcc"), 0.0), bytes("KK"));
    const auto volts = [&](int channel) {
        return readCount(b, channel, 2.0) * supply / bjtsim::kAdcMax;
    };
    const double count = supply / bjtsim::kAdcMax;
    QVERIFY2(std::abs(volts(bjtsim::ChannelVCE) - vce) <= 0.5 * count,
             qPrintable(QString::number(volts(bjtsim::ChannelVCE))));
    QVERIFY2(std::abs(volts(bjtsim::ChannelVBE) - vbe) <= 0.5 * count,
             qPrintable(QString::number(volts(bjtsim::ChannelVBE))));
    QVERIFY(std::abs(volts(bjtsim::ChannelVU) - supply * 204.0 / 255.0) <= 0.5 * count);
}

QTEST_GUILESS_MAIN(TestBoard)
#include "tst_board.moc"
