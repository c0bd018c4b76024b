// bjt-flash's command line on inputs that are not what it wants: a HEX file that is too long or
// crafted, a port that is no serial line. Each ends at once with its status and one line that
// says what was found (after the progress line, when it got that far).
#include <QProcess>
#include <QTest>

#include "tests/flash/fake_bootloader.h"
#include "tests/support/test_folder.h"

class tst_BjtFlashExe : public QObject {
    Q_OBJECT

private slots:
    void refuses_data() {
        QTest::addColumn<QString>("port");  // FOLDER for the test's folder
        QTest::addColumn<QString>("hex");   // GOOD a valid image, WRAPS one crafted to wrap
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("/dev/null as the port")
            << "/dev/null"
            << "GOOD" << 1 << "bjt-flash: /dev/null is not a serial device";
        QTest::newRow("a folder as the port")
            << "FOLDER"
            << "GOOD" << 1 << "bjt-flash: FOLDER is a folder, not a serial device";
        QTest::newRow("/dev/zero as the HEX")
            << "/dev/null"
            << "/dev/zero" << 2
            << "bjt-flash: /dev/zero: more than 1048576 bytes, longer than any HEX image of the "
               "chip; not read further";
        QTest::newRow("an address that wraps past 4 GiB")
            << "/dev/null"
            << "WRAPS" << 2
            << "bjt-flash: FOLDER/wraps.hex: line 3: data at 0xfffffff8, past the 32256 bytes a "
               "program may take";
    }
    void refuses() {
        QFETCH(QString, port);
        QFETCH(QString, hex);
        QFETCH(int, status);
        QFETCH(QString, says);
        TestFolder dir;
        const auto write = [&dir](const QString& name, const QByteArray& text) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::WriteOnly)) file.write(text);
            return dir.filePath(name);
        };
        if (hex == "GOOD") hex = write("good.hex", ":0100000042BD\n:00000001FF\n");
        if (hex == "WRAPS") {
            hex = write("wraps.hex",
                        ":10000000000102030405060708090A0B0C0D0E0F78\n:02000004FFFFFC\n"
                        ":10FFF800000102030405060708090A0B0C0D0E0F81\n:00000001FF\n");
        }
        QProcess flash;
        flash.start(BJT_FLASH, {port.replace("FOLDER", dir.path()), hex});
        QVERIFY(flash.waitForFinished(30000));
        QCOMPARE(flash.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(flash.readAllStandardError());
        QVERIFY2(err.contains(says.replace("FOLDER", dir.path())), qPrintable(err));
        QCOMPARE(flash.exitCode(), status);
    }

    // Without --board the load goes on at the old Nano's speed when no bootloader answers at
    // the Uno's, as the window's "Carica firmware" does; a named board is tried alone.
    void triesTheOldNanoUnlessABoardIsNamed_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");  // on stdout for status 0, else on stderr
        QTest::newRow("no board named")
            << QStringList{} << 0 << "bjt-flash: loaded and verified 1 bytes on PORT";
        QTest::newRow("the old Nano named") << QStringList{"--board", "nano-old"} << 0
                                            << "bjt-flash: loaded and verified 1 bytes on PORT";
        QTest::newRow("the Uno named")
            << QStringList{"--board", "uno"} << 1
            << "bjt-flash: no bootloader answers on PORT: nothing came back";
    }
    void triesTheOldNanoUnlessABoardIsNamed() {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, says);
        TestFolder dir;
        FakeBootloader::Faults faults;
        faults.baud = 57600;
        FakeBootloader board(dir.boardPath(), faults);
        QFile hex(dir.filePath("one.hex"));
        QVERIFY(hex.open(QIODevice::WriteOnly));
        hex.write(":0100000042BD\n:00000001FF\n");
        hex.close();
        QProcess flash;
        flash.start(BJT_FLASH, options << dir.boardPath() << hex.fileName());
        QVERIFY(flash.waitForFinished(60000));
        QCOMPARE(flash.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromLocal8Bit(flash.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(flash.readAllStandardError());
        QVERIFY2((status == 0 ? out : err).contains(says.replace("PORT", dir.boardPath())),
                 qPrintable(out + err));
        QCOMPARE(flash.exitCode(), status);
        if (status == 0) QCOMPARE(board.flash().left(1), QByteArray("\x42"));
    }
};

QTEST_GUILESS_MAIN(tst_BjtFlashExe)
#include "tst_bjt_flash_exe.moc"
