// The HEX reader: the image laid out from address 0, and a damaged file refused with its line.
#include <QTest>

#include "flash/intel_hex.h"

class tst_IntelHex : public QObject {
    Q_OBJECT

private slots:
    void reads_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("two records, CRLF")
            << QByteArray(":0300000001020FEB\r\n:02000600AABB93\r\n:00000001FF\r\n")
            << QByteArray("\x01\x02\x0F\xFF\xFF\xFF\xAA\xBB", 8);
        QTest::newRow("an extended linear address of 0")
            << QByteArray(":020000040000FA\n:0100000042BD\n:00000001FF\n") << QByteArray("B");
        QTest::newRow("a segment address")
            << QByteArray(":020000020001FB\n:0100000042BD\n:00000001FF\n")
            << QByteArray(16, '\xFF') + "B";
    }
    void reads() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, image);
        const flash::HexImage hex = flash::readIntelHex(text, 0x7E00);
        QVERIFY2(hex.ok(), qPrintable(hex.error));
        QCOMPARE(hex.bytes, image);
    }

    void refuses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray end(":00000001FF\n");
        QTest::newRow("checksum") << ":0100000042BD\n:0100010043BC\n" + end
                                  << "line 2: checksum mismatch";
        QTest::newRow("no colon") << "0100000042BD\n" + end << "line 1: not a record (no ':')";
        QTest::newRow("a letter") << ":01000000G2BD\n" + end << "line 1: 'G' is no hex digit";
        QTest::newRow("cut short")
            << ":0200000042BD\n" + end << "line 1: the record says 2 data bytes but holds 1";
        QTest::newRow("record type") << ":0100000742B6\n" + end << "line 1: unknown record type 7";
        QTest::newRow("into the bootloader") << ":017E0000423F\n" + end
                                             << "line 1: data at 0x7e00, past the 32256 bytes a "
                                                "program may take";
        QTest::newRow("no end") << QByteArray(":0100000042BD\n")
                                << "no end record: the file is cut short";
        QTest::newRow("no data") << end << "the file holds no data";
        QTest::newRow("after the end") << end + ":0100000042BD\n"
                                       << "line 2: a record after the end record";
    }
    void refuses() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const flash::HexImage hex = flash::readIntelHex(text, 0x7E00);
        QCOMPARE(hex.error, error);
        QVERIFY(hex.bytes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_IntelHex)
#include "tst_intel_hex.moc"
