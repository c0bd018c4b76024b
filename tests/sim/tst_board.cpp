// The firmware's command set on the in-memory board: replies byte for byte, pin state, the frame
// timeout in board time, the log lines, and the circuit behind the analog channels.
#include <QTest>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "tests/sim/command_table.h"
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

QTEST_GUILESS_MAIN(TestBoard)
#include "tst_board.moc"
