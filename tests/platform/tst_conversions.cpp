// The formatter and the string-to-integer conversion.
#include <QtTest>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/strtoint.h"

using namespace platform;

// Each conversion is driven by a table of rows, with a data slot filling the columns that the slot
// of the same name fetches. The integer slot runs every text through both StrToIntDef and
// StrToInt, so the one that falls back and the one that throws must agree on what a whole number
// is.
class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void format_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        // "5.000" has five characters and the field is six wide, so one blank goes in front.
        QTest::newRow("voltage") << "%6.3f" << 5.0 << "."
                                 << " 5.000";
        QTest::newRow("current IC") << "%1.3f" << 15.151515 << "."
                                    << "15.152";
        QTest::newRow("negative") << "%1.3f" << -0.148 << "."
                                  << "-0.148";
        QTest::newRow("base current") << "%8.4f" << 0.0892857 << "."
                                      << "  0.0893";
        QTest::newRow("zero field") << "%8.4f" << 0.0 << "."
                                    << "  0.0000";
        QTest::newRow("comma") << "%6.3f" << 2.50244 << ","
                               << " 2,502";
        // The width is a minimum: "12345,5000" takes ten characters in a field of eight and is not
        // cut.
        QTest::newRow("wider than width") << "%8.4f" << 12345.5 << ","
                                          << "12345,5000";
        QTest::newRow("no thousands separator") << "%1.3f" << 1234567.0 << ","
                                                << "1234567,000";
    }
    void format() {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        // The separator column holds one character in every row, and at(0) needs at least one. The
        // Latin-1 copy of the format lives until the whole expression has been evaluated, so its
        // pointer stays valid during the call.
        QCOMPARE(FormatWith(separator.at(0), format.toLatin1().constData(), {value}), expected);
    }

    // Arguments of several types in one call, matched to the specifiers by position. Blanks in the
    // format itself, such as the last one here, are kept.
    void formatMixed() {
        QCOMPARE(FormatWith(',', "%s - %s ", {QString("Read data error"), QString("AfComPort1")}),
                 QString("Read data error - AfComPort1 "));
        // Only real numbers take the decimal separator; text keeps its points.
        QCOMPARE(FormatWith(',', "a.b %d %s %6.3f%%", {42LL, QString("x.y"), 1.5}),
                 QString("a.b 42 x.y  1,500%"));
        QCOMPARE(FormatWith('.', "Write data error [requested: %d, free: %d]", {3LL, 0LL}),
                 QString("Write data error [requested: 3, free: 0]"));
    }

    void strToInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "13" << true << 13;
        QTest::newRow("leading blanks") << "  259" << true << 259;
        QTest::newRow("negative") << "-1" << true << -1;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("0x") << "0x0A" << true << 10;
        QTest::newRow("0X") << "0X5" << true << 5;
        QTest::newRow("dollar") << "$10" << true << 16;
        // Hex digits fill the 32 bits as a pattern, so $FFFFFFFF is -1, although the decimal
        // 2147483648 is already refused as too large.
        QTest::newRow("hex all bits") << "$FFFFFFFF" << true << -1;
        QTest::newRow("signed hex") << "-$10" << true << -16;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
        // applied only after the literal has its type.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("hex overflow") << "$100000000" << false << 0;
        QTest::newRow("1000 digits") << QString(1000, '9') << false << 0;
        // Length alone is no reason to refuse: the value must be checked for overflow as digits
        // are added, which 1000 nines fail and 1000 zeros pass.
        QTest::newRow("1000 zeros") << QString(1000, '0') << true << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks") << "   " << false << 0;
        // Blanks are skipped in front only; one behind the digits makes the text invalid.
        QTest::newRow("trailing blank") << "3 " << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("dollar alone") << "$" << false << 0;
        QTest::newRow("0x alone") << "0x" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("true") << "true" << false << 0;
        QTest::newRow("decimal point") << "1.5" << false << 0;
        // These are digits to Unicode, and QChar::isDigit accepts them, so the parser has to test
        // for '0' to '9' itself.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
        QTest::newRow("tab") << "\t5" << false << 0;
    }
    void strToInt() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        // 12345 is the value of no row, so a fallback cannot be mistaken for a parsed number.
        QCOMPARE(StrToIntDef(text, 12345), valid ? value : 12345);
        try {
            const int got = StrToInt(text);
            QVERIFY2(valid, "a text that is no whole number was accepted");
            QCOMPARE(got, value);
        } catch (const EConvertError& e) {
            QVERIFY2(!valid, "a whole number was refused");
            // The message quotes the text exactly as given, blanks included. For invalid rows the
            // value column is a filler that is never compared.
            QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
