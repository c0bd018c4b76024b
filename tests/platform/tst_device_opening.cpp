// The one opening of a board's device that the serial component and the firmware loader share:
// each refusal named, the port closed after it, and an opened line held alone at the speed
// asked for.
#include <QFile>
#include <QSerialPort>
#include <QTest>

#include "platform/serial/device_opening.h"
#include "pty/line_server.h"
#include "tests/support/test_folder.h"

Q_DECLARE_METATYPE(platform::OpeningFailure)

class tst_DeviceOpening : public QObject {
    Q_OBJECT

private slots:
    void refuses_data() {
        QTest::addColumn<QString>("path");  // FOLDER for the test's folder
        QTest::addColumn<platform::OpeningFailure>("failure");
        QTest::addColumn<QString>("why");
        QTest::newRow("nothing there")
            << "FOLDER/nothing" << platform::OpeningFailure::NoSuchDevice << "";
        QTest::newRow("no path") << "" << platform::OpeningFailure::NoSuchDevice << "";
        QTest::newRow("/dev/null") << "/dev/null" << platform::OpeningFailure::NotSerial
                                   << "/dev/null is not a serial device";
        QTest::newRow("a folder") << "FOLDER" << platform::OpeningFailure::NotSerial
                                  << "FOLDER is a folder, not a serial device";
    }
    void refuses() {
        QFETCH(QString, path);
        QFETCH(platform::OpeningFailure, failure);
        QFETCH(QString, why);
        TestFolder dir;
        QSerialPort port;
        const platform::DeviceOpening opening =
            platform::openBoardDevice(port, path.replace("FOLDER", dir.path()), 115200);
        QCOMPARE(opening.failure, failure);
        QCOMPARE(opening.why, why.replace("FOLDER", dir.path()));
        QVERIFY(!port.isOpen());
    }

    // Opened at the speed asked for, 8N1; a second opening meanwhile finds it held.
    void opensAtTheSpeedAskedAndHoldsTheLine_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("the firmware's speed") << 115200;
        QTest::newRow("the old Nano's bootloader") << 57600;
    }
    void opensAtTheSpeedAskedAndHoldsTheLine() {
        QFETCH(int, baud);
        TestFolder dir;
        pty::LineServer line({QFile::encodeName(dir.boardPath()).toStdString(), "", false}, {});
        QSerialPort port;
        const platform::DeviceOpening opening =
            platform::openBoardDevice(port, dir.boardPath(), baud);
        QVERIFY2(opening.ok(), qPrintable(opening.why));
        QVERIFY(port.isOpen());
        QCOMPARE(line.lineBaud(), baud);
        QCOMPARE(port.dataBits(), QSerialPort::Data8);
        QCOMPARE(port.parity(), QSerialPort::NoParity);
        QCOMPARE(port.stopBits(), QSerialPort::OneStop);
        QSerialPort second;
        QCOMPARE(platform::openBoardDevice(second, dir.boardPath(), baud).failure,
                 platform::OpeningFailure::Busy);
        QVERIFY(!second.isOpen());
        port.close();
        QVERIFY(platform::openBoardDevice(second, dir.boardPath(), baud).ok());
    }
};

QTEST_GUILESS_MAIN(tst_DeviceOpening)
#include "tst_device_opening.moc"
