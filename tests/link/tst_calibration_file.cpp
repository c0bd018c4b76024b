// The board's calibration in the configuration file: the five keys written and read back, every
// other byte of the file kept, "." in the file whatever the locale, and each way a stored value
// can be unreadable giving no calibration with the reason, never a crash.
#include <QtTest>
#include <clocale>

#include "link/calibration_file.h"
#include "platform/errors.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_folder.h"

using boardlink::readCalibration;
using boardlink::StoredCalibration;
using boardlink::writeCalibration;

namespace {

sweep::CircuitCalibration calibration(double bandgap, double rc, double rb, double supply) {
    sweep::CircuitCalibration c;
    c.bandgapVolts = bandgap;
    c.collectorOhms = rc;
    c.baseOhms = rb;
    c.supplyVolts = supply;
    return c;
}

}  // namespace

class TestCalibrationFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void keepsEveryOtherByte();
    void pointWhateverTheLocale();
    void unreadable_data();
    void unreadable();
    void noSectionIsNoCalibration();
    void unwritableFileRaises();
};

void TestCalibrationFile::roundTrip_data() {
    QTest::addColumn<double>("bandgap");
    QTest::addColumn<double>("rc");
    QTest::addColumn<double>("rb");
    QTest::addColumn<double>("supply");
    QTest::addColumn<bool>("use");
    QTest::newRow("a board at 4.95 V") << 1.0795 << 335.2 << 55100.0 << 4.95 << true;
    QTest::newRow("nominal, not used") << 1.1 << 330.0 << 56000.0 << 5.0 << false;
    QTest::newRow("the ranges' ends") << 0.5 << 1e6 << 100.0 << 5.5 << true;
}

// What is written reads back to the figures' written precision: 10 uV, 0.01 and 0.1 ohm, 0.1 mV.
void TestCalibrationFile::roundTrip() {
    QFETCH(double, bandgap);
    QFETCH(double, rc);
    QFETCH(double, rb);
    QFETCH(double, supply);
    QFETCH(bool, use);
    TestFolder dir;
    writeCalibration(dir.iniPath(), calibration(bandgap, rc, rb, supply), use);
    const StoredCalibration got = readCalibration(dir.iniPath());
    QVERIFY2(got.problem.isEmpty(), qPrintable(got.problem));
    QVERIFY(got.calibration.has_value());
    QVERIFY(std::abs(got.calibration->bandgapVolts - bandgap) <= 5e-6);
    QVERIFY(std::abs(got.calibration->collectorOhms - rc) <= 5e-3);
    QVERIFY(std::abs(got.calibration->baseOhms - rb) <= 5e-2);
    QVERIFY(std::abs(got.calibration->supplyVolts - supply) <= 5e-5);
    QCOMPARE(got.useForReadouts, use);
}

// The link's own keys, other sections, comments, CRLF line ends and bytes that are no UTF-8
// stay exactly as they were; the section's old values are replaced in place.
void TestCalibrationFile::keepsEveryOtherByte() {
    TestFolder dir;
    const QByteArray before =
        "; the board on the bench\r\n"
        "[ArduSerCom]\r\nComPort=3\r\nOpened=1\r\n"
        "[Calibration]\r\nBandgap=1.1\r\nRC = 330 \r\nNote=\xe8 mia\r\nRB=56000\r\nSupply=5\r\n"
        "[Ports]\r\nCOM3=/dev/ttyACM0\r\n";
    QVERIFY(put(dir.iniPath(), before));
    writeCalibration(dir.iniPath(), calibration(1.08, 335.0, 55100.0, 4.95), true);
    const QByteArray after = contents(dir.iniPath());
    QCOMPARE(after, QByteArray("; the board on the bench\r\n"
                               "[ArduSerCom]\r\nComPort=3\r\nOpened=1\r\n"
                               "[Calibration]\r\nBandgap=1.08000\r\nRC=335.00\r\nNote=\xe8 mia\r\n"
                               "RB=55100.0\r\nSupply=4.9500\r\nUseForReadouts=1\r\n"
                               "[Ports]\r\nCOM3=/dev/ttyACM0\r\n"));
}

// Under a locale whose decimal separator is a comma the file still gets "." and reads it.
void TestCalibrationFile::pointWhateverTheLocale() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const char* const cBefore = std::setlocale(LC_ALL, nullptr);
    const std::string cSaved = cBefore ? cBefore : "C";
    QVERIFY2(std::setlocale(LC_ALL, "it_IT.UTF-8"), "it_IT.UTF-8 is not generated");
    TestFolder dir;
    writeCalibration(dir.iniPath(), calibration(1.0795, 335.25, 55123.4, 4.95), false);
    const QByteArray written = contents(dir.iniPath());
    const StoredCalibration got = readCalibration(dir.iniPath());
    std::setlocale(LC_ALL, cSaved.c_str());
    QLocale::setDefault(before);
    QVERIFY2(written.contains("Bandgap=1.07950\n"), written.constData());
    QVERIFY2(written.contains("RB=55123.4\n"), written.constData());
    QVERIFY2(!written.contains(','), written.constData());
    QVERIFY(got.calibration.has_value());
    QCOMPARE(got.calibration->collectorOhms, 335.25);
    QCOMPARE(got.calibration->supplyVolts, 4.95);
}

void TestCalibrationFile::unreadable_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("why");
    const QByteArray rest = "RC=335\nRB=55100\nSupply=4.95\n";
    QTest::newRow("comma") << "Bandgap=1,08\n" + rest << "Bandgap \"1,08\" non è un numero";
    QTest::newRow("grouped") << QByteArray("Bandgap=1.08\nRC=335\nRB=55,100\nSupply=4.95\n")
                             << "RB \"55,100\" non è un numero";
    QTest::newRow("letters") << "Bandgap=abc\n" + rest << "Bandgap \"abc\" non è un numero";
    QTest::newRow("nan") << "Bandgap=nan\n" + rest << "Bandgap nan fuori da";
    QTest::newRow("infinite") << QByteArray("Bandgap=1.08\nRC=inf\nRB=55100\nSupply=4.95\n")
                              << "RC inf fuori da";
    QTest::newRow("bandgap of 11 V") << "Bandgap=11\n" + rest << "Bandgap 11 fuori da";
    QTest::newRow("negative resistor")
        << QByteArray("Bandgap=1.08\nRC=-335\nRB=55100\nSupply=4.95\n") << "RC -335 fuori da";
    QTest::newRow("supply of 0") << QByteArray("Bandgap=1.08\nRC=335\nRB=55100\nSupply=0\n")
                                 << "Supply 0 fuori da";
    QTest::newRow("supply missing")
        << QByteArray("Bandgap=1.08\nRC=335\nRB=55100\n") << "manca Supply";
    QTest::newRow("empty value") << "Bandgap=\n" + rest << "manca Bandgap";
    QTest::newRow("a huge number") << "Bandgap=1e999\n" + rest << "Bandgap \"1e999\" non è";
}

// One bad figure and there is no calibration at all, with the key and its text named.
void TestCalibrationFile::unreadable() {
    QFETCH(QByteArray, section);
    QFETCH(QString, why);
    TestFolder dir;
    QVERIFY(put(dir.iniPath(), "[calibration]\nUseForReadouts=1\n" + section));
    const StoredCalibration got = readCalibration(dir.iniPath());
    QVERIFY(!got.calibration.has_value());
    QVERIFY2(got.problem.contains(why), qPrintable(got.problem));
    QVERIFY2(got.problem.contains("bjt.ini"), qPrintable(got.problem));
}

// No file, a file without the section and one too large to read: no calibration, no word.
void TestCalibrationFile::noSectionIsNoCalibration() {
    TestFolder dir;
    StoredCalibration got = readCalibration(dir.iniPath());
    QVERIFY(!got.calibration && got.problem.isEmpty() && !got.useForReadouts);
    QVERIFY(put(dir.iniPath(), "[ArduSerCom]\nComPort=1\n[Calibration]\nUseForReadouts=0x1\n"));
    got = readCalibration(dir.iniPath());
    QVERIFY(!got.calibration && got.problem.isEmpty());
    QVERIFY(got.useForReadouts);  // the program's own whole numbers: 0x1 is 1
    QByteArray huge = "[Calibration]\nBandgap=1.08\nRC=335\nRB=55100\nSupply=4.95\n";
    huge += QByteArray(2 * 1024 * 1024, ';');
    QVERIFY(put(dir.iniPath(), huge));
    got = readCalibration(dir.iniPath());
    QVERIFY(!got.calibration && got.problem.isEmpty());
}

// A folder where the file should be: the INI layer's own error, and nothing there changes.
void TestCalibrationFile::unwritableFileRaises() {
    TestFolder dir;
    QVERIFY(QDir(dir.path()).mkdir("bjt.ini"));
    try {
        writeCalibration(dir.iniPath(), calibration(1.08, 335.0, 55100.0, 4.95), false);
        QFAIL("no error");
    } catch (const platform::EIniFileException& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString("Unable to write to %1").arg(QFileInfo(dir.iniPath()).absoluteFilePath()));
    }
    QVERIFY(QFileInfo(dir.iniPath()).isDir());
}

QTEST_GUILESS_MAIN(TestCalibrationFile)
#include "tst_calibration_file.moc"
