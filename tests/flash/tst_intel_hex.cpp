// The HEX reader: the image laid out from address 0, and a damaged file refused with its line.
#include <sys/stat.h>

#include <QProcess>
#include <QTest>

#include "flash/hex_file.h"
#include "flash/intel_hex.h"
#include "tests/support/test_folder.h"

// Feeds HEX text to flash::readIntelHex, and files, devices and a FIFO to flash::readIntelHexFile,
// and compares the image or the exact error. The limit passed is 0x7E00 (32256), so the last
// address a program may use is 0x7DFF. A refusal must leave the image empty, even when earlier
// records were good. The file tests add the bound on how much is read, and expect the path in
// front of the error.
class tst_IntelHex : public QObject {
    Q_OBJECT

private slots:
    void reads_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("image");
        // The records cover bytes 0 to 2 and 6 to 7; the gap at 3 to 5 must come out as 0xFF, like
        // erased flash.
        QTest::newRow("two records, CRLF")
            << QByteArray(":0300000001020FEB\r\n:02000600AABB93\r\n:00000001FF\r\n")
            << QByteArray("\x01\x02\x0F\xFF\xFF\xFF\xAA\xBB", 8);
        QTest::newRow("an extended linear address of 0")
            << QByteArray(":020000040000FA\n:0100000042BD\n:00000001FF\n") << QByteArray("B");
        // A segment counts in units of 16 bytes: segment 1 puts the byte at address 16, after 16
        // bytes of fill.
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
        // Being a QByteArray, it turns the literals joined to it into the column's type. A row
        // without it has to wrap its text itself, since a bare literal would be stored as a
        // QString.
        const QByteArray end(":00000001FF\n");
        QTest::newRow("checksum") << ":0100000042BD\n:0100010043BC\n" + end
                                  << "line 2: checksum mismatch";
        QTest::newRow("no colon") << "0100000042BD\n" + end << "line 1: not a record (no ':')";
        QTest::newRow("a letter") << ":01000000G2BD\n" + end << "line 1: 'G' is no hex digit";
        // The checksum does not fit this record either, so the length has to be checked first for
        // this message to appear.
        QTest::newRow("cut short")
            << ":0200000042BD\n" + end << "line 1: the record says 2 data bytes but holds 1";
        // The checksum is right here (01 + 07 + 42 = 4A, and 4A + B6 = 100), which leaves the type
        // as the only reason to refuse.
        QTest::newRow("record type") << ":0100000742B6\n" + end << "line 1: unknown record type 7";
        QTest::newRow("into the bootloader") << ":017E0000423F\n" + end
                                             << "line 1: data at 0x7e00, past the 32256 bytes a "
                                                "program may take";
        // Crafted addresses that wrap past 4 GiB in 32 bits: they passed the check and wrote
        // over the image's first bytes.
        QTest::newRow("a linear address that wraps past 4 GiB")
            << ":10000000000102030405060708090A0B0C0D0E0F78\n:02000004FFFFFC\n"
               ":10FFF800000102030405060708090A0B0C0D0E0F81\n" +
                   end
            << "line 3: data at 0xfffffff8, past the 32256 bytes a program may take";
        // One byte at 0xffffffff ends at 0x100000000, which is 0 in 32 bits; a limit check on such
        // a sum would let it through.
        QTest::newRow("a record at the last byte of 4 GiB")
            << ":02000004FFFFFC\n:01FFFF0042BF\n" + end
            << "line 2: data at 0xffffffff, past the 32256 bytes a program may take";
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

    // A file is read through a bound larger than any image of the chip: whatever the path
    // names, no more than the bound is taken, and a longer input is refused with its path.
    void readsAFileThroughALimit_data() {
        QTest::addColumn<QString>("source");  // what the path names
        QTest::addColumn<QString>("error");   // PATH for the path; empty when it reads
        const QString tooLong = QStringLiteral(
            "PATH: more than 1048576 bytes, longer than any HEX image of the chip; not read "
            "further");
        QTest::newRow("an image padded to the limit") << "padded 0" << QString();
        QTest::newRow("one byte more") << "padded 1" << tooLong;
        QTest::newRow("/dev/zero") << "/dev/zero" << tooLong;
        QTest::newRow("a FIFO that never ends") << "fifo" << tooLong;
        QTest::newRow("a damaged record") << "damaged"
                                          << "PATH: line 2: checksum mismatch";
    }
    void readsAFileThroughALimit() {
        QFETCH(QString, source);
        QFETCH(QString, error);
        TestFolder dir;
        const QByteArray image(":0100000042BD\n:00000001FF\n");
        QString path = dir.filePath("image.hex");
        // Declared outside the branches so that the FIFO's writer lives through the read. In the
        // other rows it is never started.
        QProcess writer;
        if (source.startsWith("padded ")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const qint64 extra = source.mid(7).toInt();
            // The text is 26 bytes, so "padded 0" adds 1048550 newlines and lands exactly on the
            // limit, and "padded 1" goes one over. The file is flushed when it leaves this block,
            // before it is read.
            file.write(image + QByteArray(flash::kHexFileLimit + extra - image.size(), '\n'));
        } else if (source == "damaged") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(":0100000042BD\n:0100010043BC\n:00000001FF\n");
        } else if (source == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            // Records without end; the writer ends when the reader closes.
            writer.start("sh", {"-c", "exec yes :0100000042BD > \"$0\"", path});
            QVERIFY(writer.waitForStarted());
        } else {
            path = source;
        }
        const flash::HexImage hex = flash::readIntelHexFile(path, 0x7E00);
        // The state changes only when QProcess handles events, so a writer that has already ended
        // may still count as running. Killing also frees one still waiting for a reader.
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished();
        }
        // PATH is replaced only now, because the device row changes path above.
        QCOMPARE(hex.error, QString(error).replace("PATH", path));
        QCOMPARE(hex.bytes, error.isEmpty() ? QByteArray("B") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_IntelHex)
#include "tst_intel_hex.moc"
