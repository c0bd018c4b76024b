// The firmware sketch keeps its own statement of the wire protocol, as a sketch built alone
// must. Here it is compiled on the host against a stand-in Arduino core (sketch_host/) and held
// to protocol/wire_protocol.h: the ready byte, the letters and their frame lengths, the digits,
// the replies and their bytes, and which pins, channels, modes and levels each command accepts.
// A change to either side alone fails here.
#include <QTest>

#include "protocol/wire_protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"  // the sketch keeps the Arduino style
#include "firmware/firmware.ino"
#pragma GCC diagnostic pop

namespace {

constexpr int kCount = 0x2A5;         // what the analog inputs read: low and high bytes distinct
constexpr int kBandgapCount = 0x1E3;  // what the bandgap reads: unlike kCount

QByteArray bytesOf(const protocol::Frame& f) { return QByteArray(f.bytes.data(), f.size); }

// Hands the bytes to the sketch's loop as they would arrive and gives what it answered.
QByteArray feed(const QByteArray& bytes) {
    Serial.written.clear();
    for (char b : bytes) Serial.queued.push_back(static_cast<uint8_t>(b));
    loop();
    return QByteArray::fromStdString(Serial.written);
}

protocol::Frame frameOf(char letter, uint8_t a, uint8_t b) {
    switch (letter) {
        case protocol::kAnalogRead:
            return protocol::analogRead(a);
        case protocol::kPwmWrite:
            return protocol::pwmWrite(a, b);
        case protocol::kPinMode:
            return protocol::pinMode(a, b);
        case protocol::kDigitalRead:
            return protocol::digitalRead(a);
        default:
            return protocol::digitalWrite(a, b);
    }
}

// Whether the board should answer the frame, by the header's ranges.
bool accepted(char letter, int a, int b) {
    switch (letter) {
        case protocol::kAnalogRead:
            return protocol::readableChannel(a);
        case protocol::kPwmWrite:
            return protocol::drivablePin(a);
        case protocol::kPinMode:
            return protocol::drivablePin(a) && protocol::validMode(b);
        case protocol::kDigitalRead:
            return protocol::readablePin(a);
        default:
            return protocol::drivablePin(a) && protocol::validLevel(b);
    }
}

// The reply the header gives for an accepted frame.
QByteArray expectedReply(char letter, int a) {
    if (letter == protocol::kAnalogRead) {
        const auto count =
            protocol::encodeCount(a == protocol::kBandgapChannel ? kBandgapCount : kCount);
        return QByteArray(count.data(), protocol::kCountLength);
    }
    if (letter == protocol::kDigitalRead) return QByteArray(1, protocol::kHigh);
    return QByteArray(1, protocol::kAck);
}

}  // namespace

class tst_FirmwareAgrees : public QObject {
    Q_OBJECT

private slots:
    void init() {
        frameHave = 0;  // no partial frame left by an earlier case
        hostBoard = HostBoard();
        hostBoard.analogValue = kCount;
        hostBoard.admuxValue = kBandgapCount;
        ADMUX = 0;
        hostBoard.digitalValue = HIGH;
        Serial = HostSerial();
    }

    void readyByte() {
        setup();
        QCOMPARE(QByteArray::fromStdString(Serial.written), QByteArray(1, protocol::kReadyByte));
    }

    // Every byte opens the same frame, or none, on both sides.
    void frameLengths() {
        QString mismatches;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            if (frameLength(static_cast<uint8_t>(b)) != protocol::frameLength(byte))
                mismatches += QString(" 0x%1").arg(b, 2, 16, QChar('0'));
            if (protocol::isCommandLetter(byte) != (protocol::frameLength(byte) != 0))
                mismatches += QString(" 0x%1(header)").arg(b, 2, 16, QChar('0'));
        }
        QCOMPARE(mismatches, QString());
    }

    void digits() {
        for (int b = 0; b < 256; ++b) {
            QCOMPARE(int(digit(static_cast<uint8_t>(b))), protocol::digitValue(char(b)));
            QCOMPARE(int(digit(static_cast<uint8_t>(protocol::digit(b)))), b);
        }
    }

    // Every frame of a command, each argument over all 256 values, through the sketch's own
    // loop: answered exactly when the header accepts it, with the header's reply.
    void commands_data() {
        QTest::addColumn<char>("letter");
        QTest::newRow("A") << protocol::kAnalogRead;
        QTest::newRow("U") << protocol::kPwmWrite;
        QTest::newRow("P") << protocol::kPinMode;
        QTest::newRow("I") << protocol::kDigitalRead;
        QTest::newRow("O") << protocol::kDigitalWrite;
    }
    void commands() {
        QFETCH(char, letter);
        const bool twoArguments = protocol::frameLength(letter) == 3;
        int answered = 0;
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < (twoArguments ? 256 : 1); ++b) {
                const protocol::Frame f = frameOf(letter, uint8_t(a), uint8_t(b));
                QCOMPARE(f.size, protocol::frameLength(letter));
                const bool ok = accepted(letter, a, b);
                const QByteArray reply = feed(bytesOf(f));
                const QByteArray want = ok ? expectedReply(letter, a) : QByteArray();
                if (reply != want) {
                    QFAIL(
                        qPrintable(QString("frame %1: reply [%2], want [%3]")
                                       .arg(QString(bytesOf(f).toHex(' ')),
                                            QString(reply.toHex(' ')), QString(want.toHex(' ')))));
                }
                QCOMPARE(reply.size(), ok ? protocol::replyLength(letter) : 0);
                if (ok && letter == protocol::kPinMode) QCOMPARE(hostBoard.lastPinMode, b);
                answered += ok;
            }
        }
        QVERIFY(answered > 0);
    }

    // Channel 14 selects the bandgap with AVCC as the reference (REFS1..0 = 01, MUX3..0 = 1110),
    // throws away the conversions it settles in, and answers the one after them.
    void bandgapRead() {
        const QByteArray reply = feed(bytesOf(protocol::analogRead(protocol::kBandgapChannel)));
        const auto count = protocol::encodeCount(kBandgapCount);
        QCOMPARE(reply.toHex(' '), QByteArray(count.data(), protocol::kCountLength).toHex(' '));
        QCOMPARE(int(ADMUX), 0x4E);
        QCOMPARE(hostBoard.conversions, int(kBandgapSettleConversions) + 1);
        QVERIFY(kBandgapSettleConversions >= 1);
        QCOMPARE(int(kBandgapChannel), protocol::kBandgapChannel);
        QCOMPARE(bytesOf(protocol::analogRead(protocol::kBandgapChannel)), QByteArray("A>"));
    }

    // A low pin reads as the header's low byte.
    void digitalReadLow() {
        hostBoard.digitalValue = LOW;
        QCOMPARE(feed(bytesOf(protocol::digitalRead(7))), QByteArray(1, protocol::kLow));
    }

    // Both sides count the same pins, channels and modes.
    void ranges() {
        QCOMPARE(int(kPinCount), protocol::kPins);
        QCOMPARE(int(kFirstDrivablePin), protocol::kFirstDrivablePin);
        QCOMPARE(int(kAnalogChannels), protocol::kChannels);
        QCOMPARE(int(kAck), int(protocol::kAck));
        QCOMPARE(int(kReady), int(protocol::kReadyByte));
        for (int pin = 0; pin < 256; ++pin)
            QCOMPARE(drivable(static_cast<uint8_t>(pin)), protocol::drivablePin(pin));
    }
};

QTEST_GUILESS_MAIN(tst_FirmwareAgrees)
#include "tst_firmware_agrees.moc"
