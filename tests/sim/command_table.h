// The firmware's command set as one table, shared by the in-memory board test and the test over
// a real pty: bytes sent to a fresh, noise-free board (all at once) and every byte it answers.
#pragma once

#include <QByteArray>
#include <QTest>

// A byte string literal with its zero bytes kept.
template <size_t N>
QByteArray bytes(const char (&s)[N]) {
    return QByteArray(s, int(N - 1));
}

inline void addCommandRows() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    // At rest every drive is 0 V; channel 4 is tied low and channel 5 high.
    QTest::newRow("A ch 0 at rest") << bytes("A0") << bytes("\x00\x00");
    QTest::newRow("A ch 5 low byte first") << bytes("A5") << bytes("\xff\x03");
    QTest::newRow("A ch 6 refused") << bytes("A6") << QByteArray();
    QTest::newRow("A ch 255 refused") << bytes("A/") << QByteArray();
    // Channel 14 ('>') is the chip's 1.1 V bandgap against the 5 V supply: round(225.06).
    QTest::newRow("A ch 14 the bandgap") << bytes("A>") << bytes("\xe1\x00");
    QTest::newRow("A ch 7 to 13 and 15 refused") << bytes("A7A8A9A:A;A<A=A?") << QByteArray();
    QTest::newRow("U pin 3 value 0") << bytes("U3\x00") << bytes("K");
    QTest::newRow("U pin 5 value 255") << bytes("U5\xff") << bytes("K");
    QTest::newRow("U pin 19") << bytes("UC\x80") << bytes("K");
    QTest::newRow("U pin 20 refused") << bytes("UD\x01") << QByteArray();
    QTest::newRow("U pin 255 refused") << bytes("U/\x01") << QByteArray();
    QTest::newRow("P modes 0 1 2") << bytes("P=0P=1P=2") << bytes("KKK");
    QTest::newRow("P mode 3 refused") << bytes("P=3") << QByteArray();
    QTest::newRow("P mode 255 refused") << bytes("P=/") << QByteArray();
    QTest::newRow("I input reads 0") << bytes("I2") << bytes("0");
    QTest::newRow("I pullup reads 1") << bytes("P22I2") << bytes("K1");
    QTest::newRow("I output reads its level") << bytes("P71O71I7O70I7") << bytes("KK1K0");
    QTest::newRow("I input ignores the level") << bytes("O71I7") << bytes("K0");
    QTest::newRow("I pin 20 refused") << bytes("ID") << QByteArray();
    QTest::newRow("O level 2 refused") << bytes("O72") << QByteArray();
    // Pins 0 and 1 are the serial line: never driven, read as the idle line.
    QTest::newRow("serial pins refused") << bytes("O01U1\x05P01") << QByteArray();
    QTest::newRow("serial pins read high") << bytes("I0I1") << bytes("11");
    QTest::newRow("unknown letters dropped") << bytes(
                                                    "xZ\n\x00"
                                                    "A5")
                                             << bytes("\xff\x03");
    QTest::newRow("lower case is unknown") << bytes("a5") << QByteArray();
    QTest::newRow("refused frame keeps step") << bytes("A9A5I/I4")
                                              << bytes(
                                                     "\xff\x03"
                                                     "0");
    QTest::newRow("letter taken as argument") << bytes("AAA5") << bytes("\xff\x03");
    QTest::newRow("zero byte is a value") << bytes("U5\x00I5") << bytes("K0");
}
