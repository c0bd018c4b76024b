// The companion firmware, as built for the board, answering the PC's command frames on a
// simulated ATmega328P: replies byte for byte, and what each command did to the pins, timers
// and ports.
#include <QTest>
#include <memory>
#include <random>

#include "firmware/hil/atmega328p.h"
#include "tests/firmware/board_rig.h"
#include "tests/support/wire.h"

using namespace bjthil::m328p;

namespace {

// Counts that the analog inputs read: each channel its own, low and high bytes distinct.
const std::array<uint16_t, 8> kCounts = {564, 1023, 0, 256, 77, 513, 999, 998};

// One-byte argument as the frames carry it, an offset from '0': 7 gives '7', 10 gives ':', 16
// gives '@', and 255 wraps round to '/'. The rows use such values to send numbers outside the
// valid range.
QByteArray digit(int v) { return QByteArray(1, wire::digit(v)); }
// The value itself as one byte, for PWM duties. Building it by length keeps a zero byte, which a C
// string literal would end at; above 127 the char may be negative, but the bits sent are the same.
QByteArray raw(int v) { return QByteArray(1, char(v)); }
using wire::count;

}  // namespace

// Qt Test pairs each test here with the function of the same name plus _data, and runs it once per
// row. An empty reply in a row means the frame must be refused in silence.
class tst_FirmwareProtocol : public QObject {
    Q_OBJECT

private:
    // Replaced before every test and every data row, so pin modes, timers and conversion counts
    // left by one row cannot reach the next.
    std::unique_ptr<BoardRig> rig;
    // Not owned: it points into the circuit handed over to the rig, and lets a test change an
    // input's count while the board runs. Valid only between init() and cleanup().
    FixedCircuit* circuit = nullptr;

    // Sends the setup frames, each of which must be acknowledged.
    void setUp(const QByteArrayList& frames) {
        // The whole reply is compared, so silence or an extra byte during the preparation fails
        // here and is not taken for a fault of the frame under test.
        for (const QByteArray& f : frames) QCOMPARE(rig->exchange(f), QByteArray("K"));
    }
    // Sends a frame; a refused one must leave every drive register as it was.
    void checkFrame(const QByteArray& frame, const QByteArray& reply) {
        // Taken after any setup frames and just before the exchange, so the comparison below sees
        // only what this one frame changed.
        const std::vector<uint8_t> before = rig->driveRegisters();
        // Compared as spaced hex because replies hold zero and unprintable bytes, which a failure
        // message would otherwise show badly.
        QCOMPARE(rig->exchange(frame).toHex(' '), reply.toHex(' '));
        if (reply.isEmpty()) QCOMPARE(rig->driveRegisters(), before);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init() {
        auto c = std::make_unique<FixedCircuit>(kCounts);
        // The raw pointer has to be taken before the move below, which leaves c empty.
        circuit = c.get();
        rig = std::make_unique<BoardRig>(std::move(c));
    }
    // Once the rig is gone circuit must not be used; the next init() sets it again.
    void cleanup() { rig.reset(); }

    // At boot the firmware says once that it is ready, and then nothing until asked.
    void sendsOnlyItsReadyByteAtBoot() {
        QCOMPARE(rig->bootBytes(), QByteArray("R"));
        // Another half second of simulated time with nothing sent. The total below must still be
        // 1, the "R" itself, so a repeated greeting or any unasked output fails.
        rig->board().advance(0.5);
        QCOMPARE(rig->board().bytesFromFirmware(), uint64_t(1));
        QVERIFY(!rig->board().halted());
    }

    // Channels 0 to 5 answer with two bytes, low one first: 564 is 0x0234, so the reply is 34 02.
    // Channel 14 has no row here, as bandgapRead() covers it.
    void analogRead_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("channel 0, low byte first") << "A" + digit(0) << count(564);
        QTest::newRow("channel 1 full scale") << "A" + digit(1) << count(1023);
        QTest::newRow("channel 2 zero, two zero bytes") << "A" + digit(2) << count(0);
        QTest::newRow("channel 3 low byte zero") << "A" + digit(3) << count(256);
        QTest::newRow("channel 4") << "A" + digit(4) << count(77);
        QTest::newRow("channel 5") << "A" + digit(5) << count(513);
        // The circuit does hold counts for channels 6 and 7 (999 and 998), so a firmware that
        // converted them would answer with two bytes instead of staying silent.
        QTest::newRow("channel 6 not on the board") << "A" + digit(6) << QByteArray();
        QTest::newRow("channel 7 not on the board") << "A" + digit(7) << QByteArray();
        QTest::newRow("channel 8") << "A" + digit(8) << QByteArray();
        QTest::newRow("channel 9") << "A" + digit(9) << QByteArray();
        QTest::newRow("channel 10 ':'") << "A" + digit(10) << QByteArray();
        QTest::newRow("channel 11 ';'") << "A" + digit(11) << QByteArray();
        QTest::newRow("channel 12 '<'") << "A" + digit(12) << QByteArray();
        QTest::newRow("channel 13 '='") << "A" + digit(13) << QByteArray();
        QTest::newRow("channel 15 '?'") << "A" + digit(15) << QByteArray();
        QTest::newRow("channel 16 '@'") << "A" + digit(16) << QByteArray();
        QTest::newRow("channel 255 '/'") << "A" + digit(255) << QByteArray();
        // A byte below '0': taking 0x30 from 0x00 in eight bits wraps to 208, far past the last
        // channel.
        QTest::newRow("channel byte 0x00") << "A" + raw(0) << QByteArray();
    }
    void analogRead() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        // Read before the frame, so the difference proves that an accepted read costs exactly one
        // conversion and a refused one never starts the converter.
        const uint64_t conversions = rig->board().conversions();
        checkFrame(frame, reply);
        QCOMPARE(rig->board().conversions(), conversions + (reply.isEmpty() ? 0 : 1));
    }

    // Channel 14 selects the bandgap against AVCC, throws away the 20 conversions it settles
    // in and answers the one after them: simavr's chip holds its reference at 1.100 V, so at
    // 5 V that is floor(1100 * 1023 / 5000). The next ordinary read selects its own input again.
    void bandgapRead() {
        const uint64_t conversions = rig->board().conversions();
        // '>' is '0' + 14, the digit form of channel 14. The formula gives 225.06, hence 225.
        checkFrame("A>", count(225));
        QCOMPARE(rig->board().conversions(), conversions + 21);
        // In ADMUX the high bits 0x40 choose AVCC as reference and the low four bits the input:
        // 0x4E is input 14, the bandgap, and 0x43 further down is input 3 with the same reference.
        QCOMPARE(int(rig->board().readRegister(ADMUX)), 0x4E);
        checkFrame("A" + digit(3), count(256));
        QCOMPARE(int(rig->board().readRegister(ADMUX)), 0x43);
    }

    // Each reading converts anew: the count follows the input between two frames.
    void analogReadFollowsInput() {
        // Full scale followed by zero is the largest step down, so a count left over from the
        // previous conversion would show.
        for (uint16_t c : {uint16_t(1), uint16_t(700), uint16_t(1023), uint16_t(0)}) {
            circuit->setCount(0, c);
            QCOMPARE(rig->exchange("A" + digit(0)).toHex(' '), count(c).toHex(' '));
        }
    }

    // Two independent checks per row: the duty seen on a pin, and a register under a mask. Either
    // is switched off with -1, and the refused rows switch off both, since checkFrame() already
    // compares the drive registers for them.
    void analogWrite_data() {
        QTest::addColumn<QByteArrayList>("setup");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("dutyPin");  // pin whose duty is checked, -1 none
        QTest::addColumn<int>("duty");
        QTest::addColumn<int>("reg");  // register checked, -1 none
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("value");
        const QByteArrayList none;
        const QByteArray K("K");
        // Pin 3 is timer 2's output B. Mask 0x30 picks that output's two mode bits in TCCR2A, and
        // 0x20 means connected and non-inverting.
        QTest::newRow("pin 3 half on timer 2")
            << none << "U" + digit(3) + raw(128) << K << 3 << 128 << int(TCCR2A) << 0x30 << 0x20;
        QTest::newRow("pin 5 on timer 0")
            << none << "U" + digit(5) + raw(200) << K << 5 << 200 << int(OCR0B) << 0xFF << 200;
        // The setup frame connects the timer first, so the row sees the bits go from 0x20 to 0x00;
        // from a fresh chip they would be zero anyway.
        QTest::newRow("pin 3 zero byte: timer off, port low")
            << QByteArrayList{"U" + digit(3) + raw(128)} << "U" + digit(3) + raw(0) << K << 3 << 0
            << int(TCCR2A) << 0x30 << 0x00;
        // 255 is handled like 0, without the timer: the pin is held by its port bit, and the mode
        // bits of timer 0's output B return to 0x00 after the setup's duty of 10.
        QTest::newRow("pin 5 full: timer off, port high")
            << QByteArrayList{"U" + digit(5) + raw(10)} << "U" + digit(5) + raw(255) << K << 5
            << 255 << int(TCCR0A) << 0x30 << 0x00;
        // The setup leaves the timer disconnected, so a duty of 1 shows that a later write
        // connects it again.
        QTest::newRow("pin 3 from full back to PWM")
            << QByteArrayList{"U" + digit(3) + raw(255)} << "U" + digit(3) + raw(1) << K << 3 << 1
            << int(OCR2B) << 0xFF << 1;
        QTest::newRow("pin 9 on timer 1")
            << none << "U" + digit(9) + raw(64) << K << -1 << 0 << int(OCR1AL) << 0xFF << 64;
        // Pin 13 is bit 5 of port B, hence mask and value 0x20. With no timer on the pin, 200
        // comes out as a plain high level.
        QTest::newRow("pin 13 no PWM, high")
            << none << "U" + digit(13) + raw(200) << K << -1 << 0 << int(PORTB) << 0x20 << 0x20;
        // Pin 19 is A5, bit 5 of port C; the bit looked at is the direction one, set when the pin
        // becomes an output.
        QTest::newRow("pin 19 (A5) no PWM, output low")
            << none << "U" + digit(19) + raw(100) << K << -1 << 0 << int(DDRC) << 0x20 << 0x20;
        QTest::newRow("pin 2 no PWM, output")
            << none << "U" + digit(2) + raw(0) << K << -1 << 0 << int(DDRD) << 0x04 << 0x04;
        QTest::newRow("pin 0 is the serial line")
            << none << "U" + digit(0) + raw(128) << QByteArray() << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("pin 1 is the serial line")
            << none << "U" + digit(1) + raw(255) << QByteArray() << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("pin 20 not on the board")
            << none << "U" + digit(20) + raw(128) << QByteArray() << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("pin 255 '/'")
            << none << "U" + digit(255) + raw(128) << QByteArray() << -1 << 0 << -1 << 0 << 0;
    }
    void analogWrite() {
        QFETCH(QByteArrayList, setup);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        QFETCH(int, dutyPin);
        QFETCH(int, duty);
        QFETCH(int, reg);
        QFETCH(int, mask);
        QFETCH(int, value);
        // Setup comes before checkFrame(), which takes its own snapshot, so registers changed by
        // the preparation do not count against a refused frame.
        setUp(setup);
        checkFrame(frame, reply);
        if (dutyPin >= 0) QCOMPARE(rig->board().duty(dutyPin), duty);
        if (reg >= 0) QCOMPARE(rig->board().readRegister(uint16_t(reg)) & mask, value);
    }

    // The mode digit is 0 for INPUT, 1 for OUTPUT and 2 for INPUT_PULLUP. The last two columns are
    // the pin's direction and port bits; on an input, a set port bit is the pull-up.
    void pinMode_data() {
        QTest::addColumn<QByteArrayList>("setup");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("output");
        QTest::addColumn<bool>("port");
        const QByteArrayList none;
        const QByteArray K("K");
        QTest::newRow("7 OUTPUT") << none << "P" + digit(7) + digit(1) << K << 7 << true << false;
        QTest::newRow("8 INPUT_PULLUP")
            << none << "P" + digit(8) + digit(2) << K << 8 << false << true;
        // The pull-up is turned on first, so the row proves that plain INPUT also clears the port
        // bit and does not just set the direction.
        QTest::newRow("19 INPUT after INPUT_PULLUP")
            << QByteArrayList{"P" + digit(19) + digit(2)} << "P" + digit(19) + digit(0) << K << 19
            << false << false;
        QTest::newRow("12 INPUT after OUTPUT")
            << QByteArrayList{"P" + digit(12) + digit(1)} << "P" + digit(12) + digit(0) << K << 12
            << false << false;
        QTest::newRow("2 OUTPUT") << none << "P" + digit(2) + digit(1) << K << 2 << true << false;
        // Pin 7 is made an output beforehand: if the bad mode were taken for some kind of input,
        // the direction would change.
        QTest::newRow("mode 3 ignored")
            << QByteArrayList{"P" + digit(7) + digit(1)} << "P" + digit(7) + digit(3)
            << QByteArray() << 7 << true << false;
        QTest::newRow("mode 255 '/' ignored")
            << none << "P" + digit(7) + digit(255) << QByteArray() << 7 << false << false;
        QTest::newRow("pin 0 is the serial line")
            << none << "P" + digit(0) + digit(1) << QByteArray() << 0 << false << false;
        QTest::newRow("pin 1 is the serial line")
            << none << "P" + digit(1) + digit(0) << QByteArray() << 1 << false << false;
        QTest::newRow("pin 20 not on the board")
            << none << "P" + digit(20) + digit(1) << QByteArray() << -1 << false << false;
    }
    void pinMode() {
        QFETCH(QByteArrayList, setup);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        QFETCH(int, pin);
        QFETCH(bool, output);
        QFETCH(bool, port);
        setUp(setup);
        checkFrame(frame, reply);
        // Pin 20 does not exist, so there is no state to ask the board for; the silence and the
        // unchanged registers are the whole test.
        if (pin < 0) return;
        const bjthil::PinState s = rig->board().pinState(pin);
        QCOMPARE(s.output, output);
        QCOMPARE(s.port, port);
    }

    void digitalRead_data() {
        QTest::addColumn<QByteArrayList>("setup");
        QTest::addColumn<int>("drivenLevel");  // level forced on the pin from outside, -1 none
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray I7 = "I" + digit(7);
        QTest::newRow("pull-up reads 1")
            << QByteArrayList{"P" + digit(7) + digit(2)} << -1 << I7 << QByteArray("1");
        QTest::newRow("open input reads 0")
            << QByteArrayList{"P" + digit(7) + digit(0)} << -1 << I7 << QByteArray("0");
        QTest::newRow("input driven high")
            << QByteArrayList{"P" + digit(7) + digit(0)} << 1 << I7 << QByteArray("1");
        QTest::newRow("pull-up driven low")
            << QByteArrayList{"P" + digit(7) + digit(2)} << 0 << I7 << QByteArray("0");
        // The outside level is the opposite of the one written, here and in the next row, so the
        // answer has to come from the pin's own output and not from the circuit.
        QTest::newRow("output high reads back")
            << QByteArrayList{"P" + digit(7) + digit(1), "O" + digit(7) + digit(1)} << 0 << I7
            << QByteArray("1");
        QTest::newRow("output low reads back")
            << QByteArrayList{"P" + digit(7) + digit(1), "O" + digit(7) + digit(0)} << 1 << I7
            << QByteArray("0");
        QTest::newRow("A0 as digital input, driven high")
            << QByteArrayList{"P" + digit(14) + digit(0)} << 1 << "I" + digit(14)
            << QByteArray("1");
        // Pins 0 and 1 refuse modes and writes, but pin 0 may be read. An idle serial line rests
        // high, hence "1".
        QTest::newRow("pin 0 reads the idle serial line")
            << QByteArrayList{} << -1 << "I" + digit(0) << QByteArray("1");
        QTest::newRow("pin 20 not on the board")
            << QByteArrayList{} << -1 << "I" + digit(20) << QByteArray();
        QTest::newRow("pin 255 '/'") << QByteArrayList{} << -1 << "I" + digit(255) << QByteArray();
    }
    void digitalRead() {
        QFETCH(QByteArrayList, setup);
        QFETCH(int, drivenLevel);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        setUp(setup);
        // Undoes digit() on the frame's pin byte: '7' gives 7 and '>' gives 14. The level is
        // applied after the setup and before the frame, so the read finds it in place.
        if (drivenLevel >= 0) rig->board().drivePin(uint8_t(frame[1]) - 0x30, drivenLevel);
        checkFrame(frame, reply);
    }

    void digitalWrite_data() {
        QTest::addColumn<QByteArrayList>("setup");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("output");
        QTest::addColumn<bool>("port");
        const QByteArray K("K");
        const QByteArrayList out13{"P" + digit(13) + digit(1)};
        QTest::newRow("13 high") << out13 << "O" + digit(13) + digit(1) << K << 13 << true << true;
        QTest::newRow("13 low after high")
            << QByteArrayList{"P" + digit(13) + digit(1), "O" + digit(13) + digit(1)}
            << "O" + digit(13) + digit(0) << K << 13 << true << false;
        // Writing does not make the pin an output: direction stays false and only the port bit
        // changes.
        QTest::newRow("high on an input turns its pull-up on")
            << QByteArrayList{"P" + digit(4) + digit(0)} << "O" + digit(4) + digit(1) << K << 4
            << false << true;
        // Pin 13 starts as a low output, so a firmware taking any nonzero level as high would set
        // the port bit and fail here.
        QTest::newRow("level 2 ignored")
            << out13 << "O" + digit(13) + digit(2) << QByteArray() << 13 << true << false;
        QTest::newRow("level 255 '/' ignored")
            << out13 << "O" + digit(13) + digit(255) << QByteArray() << 13 << true << false;
        QTest::newRow("pin 0 is the serial line")
            << QByteArrayList{} << "O" + digit(0) + digit(1) << QByteArray() << 0 << false << false;
        QTest::newRow("pin 1 is the serial line")
            << QByteArrayList{} << "O" + digit(1) + digit(0) << QByteArray() << 1 << false << false;
        QTest::newRow("pin 20 not on the board") << QByteArrayList{} << "O" + digit(20) + digit(1)
                                                 << QByteArray() << -1 << false << false;
    }
    void digitalWrite() {
        QFETCH(QByteArrayList, setup);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        QFETCH(int, pin);
        QFETCH(bool, output);
        QFETCH(bool, port);
        setUp(setup);
        checkFrame(frame, reply);
        if (pin < 0) return;
        const bjthil::PinState s = rig->board().pinState(pin);
        QCOMPARE(s.output, output);
        QCOMPARE(s.port, port);
    }

    // Bytes that open no frame, and frames whose arguments stall, cost that frame only.
    void framing_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<double>("gap");  // simulated seconds between the two parts
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray A0 = "A" + digit(0);
        QTest::newRow("unknown letters dropped")
            << QByteArray("XYZa\r\n") + raw(0) + raw(0xFF) << 0.0 << A0 << count(564);
        QTest::newRow("lowercase is no command") << QByteArray("a0u3") << 0.0 << A0 << count(564);
        // The 40 ms and 60 ms rows stand on either side of the firmware's frame timeout. Changing
        // that timeout in the firmware may mean changing these gaps as well.
        QTest::newRow("arguments 40 ms late still make the frame")
            << QByteArray("A") << 0.040 << digit(0) << count(564);
        QTest::newRow("write's value 40 ms late")
            << "U" + digit(3) << 0.040 << raw(9) << QByteArray("K");
        // After the drop the late '0' stands alone and opens no frame, so nothing at all comes
        // back.
        QTest::newRow("frame stalled 60 ms is dropped")
            << QByteArray("A") << 0.060 << digit(0) << QByteArray();
        // Were the write still waiting, it would take 'A' as its value and answer "K"; the full
        // count proves that 'A' opened a new frame.
        QTest::newRow("stalled write dropped, next frame whole")
            << "U" + digit(3) << 0.060 << A0 << count(564);
        // A refused frame must still consume its arguments. "U", '0', 0x01 and "P79" both end in
        // silence, and the read after them is answered whole.
        QTest::newRow("refused frame does not eat the next")
            << "U" + digit(0) + raw(1) + "P" + digit(7) + digit(9) << 0.0 << A0 << count(564);
        // Seven frames in a row: after the two counts, "1" is pin 0's idle line, the three K's
        // answer P, O and U, and the last "1" is pin 7 read back high.
        QTest::newRow("frames back to back")
            << A0 + "A" + digit(1) + "I" + digit(0) + "P" + digit(7) + digit(1) << 0.0
            << "O" + digit(7) + digit(1) + "U" + digit(5) + raw(16) + "I" + digit(7)
            << count(564) + count(1023) + "1KKK1";
        // Cycles through channels 0 to 5, so neighbouring replies differ and a lost or swapped one
        // shows. It makes 80 bytes in and 80 bytes out, with commands arriving while earlier ones
        // are still being answered.
        QByteArray many, manyReplies;
        for (int i = 0; i < 40; ++i) {
            many += "A" + digit(i % 6);
            manyReplies += count(kCounts[size_t(i % 6)]);
        }
        QTest::newRow("40 reads in one write") << many << 0.0 << QByteArray() << manyReplies;
    }
    void framing() {
        QFETCH(QByteArray, first);
        QFETCH(double, gap);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, reply);
        // A zero gap becomes a short 5 ms pause, well under the frame timeout, so a frame split
        // across the two parts would still be joined. Replies to both parts are gathered in order.
        QByteArray got = rig->exchange(first, gap > 0 ? gap : 0.005);
        if (!second.isEmpty()) got += rig->exchange(second);
        QCOMPARE(got.toHex(' '), reply.toHex(' '));
        // And the parser is in step again.
        QCOMPARE(rig->exchange("A" + digit(0)).toHex(' '), count(564).toHex(' '));
    }

    // Whatever arrives, after a pause of one frame timeout every command works again.
    void garbageDoesNotWedge_data() {
        QTest::addColumn<QByteArray>("alphabet");  // empty: any byte
        QTest::addColumn<int>("seed");
        QTest::newRow("any bytes") << QByteArray() << 1;
        QTest::newRow("any bytes, other seed") << QByteArray() << 2;
        // Drawn from command letters and digit forms, this junk forms many complete or nearly
        // complete frames, which reach the command handlers far more often than random bytes do.
        QTest::newRow("command letters and digits only") << QByteArray("AUPIO0123456789:;<=/") << 3;
    }
    void garbageDoesNotWedge() {
        QFETCH(QByteArray, alphabet);
        QFETCH(int, seed);
        // A fixed seed gives the same junk on each run, so a failure can be repeated.
        std::mt19937 rng{uint32_t(seed)};
        QByteArray junk;
        for (int i = 0; i < 400; ++i) {
            // The generator's raw output is used directly because the standard fixes its sequence,
            // whereas the library's distributions may differ between implementations.
            const uint32_t r = rng();
            junk +=
                alphabet.isEmpty() ? raw(int(r & 0xFF)) : raw(alphabet[int(r % alphabet.size())]);
        }
        // The 60 ms pause lets a frame left half open by the last junk bytes time out; without it,
        // the read below could be swallowed as its arguments.
        rig->exchange(junk, 0.060);
        QVERIFY(!rig->board().halted());
        QCOMPARE(rig->exchange("A" + digit(1)).toHex(' '), count(1023).toHex(' '));
        // The junk may have left pin 7 in any mode, so it is made an output, then set high, then
        // read: each step relies on the one before.
        QCOMPARE(rig->exchange("P" + digit(7) + digit(1)), QByteArray("K"));
        QCOMPARE(rig->exchange("O" + digit(7) + digit(1)), QByteArray("K"));
        QCOMPARE(rig->exchange("I" + digit(7)), QByteArray("1"));
        QCOMPARE(rig->exchange("U" + digit(5) + raw(77)), QByteArray("K"));
        QCOMPARE(rig->board().duty(5), 77);
        // The serial line itself was never touched.
        QCOMPARE(rig->exchange("I" + digit(0)), QByteArray("1"));
    }
};

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(tst_FirmwareProtocol)
#include "tst_firmware_protocol.moc"
