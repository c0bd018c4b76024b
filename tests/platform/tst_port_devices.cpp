// The device files that a configuration's entries name for port numbers: which keys name a
// number, and which entries are left out.
#include <QtTest>

#include "platform/serial/port_devices.h"

class TestPortDevices : public QObject {
    Q_OBJECT
private slots:
    void keys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("number");  // 0: the entry is left out
        QTest::newRow("COM1") << "COM1" << 1;
        QTest::newRow("lower case") << "com16" << 16;
        QTest::newRow("mixed case") << "cOm3" << 3;
        QTest::newRow("five digits") << "COM65535" << 65535;
        QTest::newRow("beyond 16 bits") << "COM65536" << 0;
        QTest::newRow("six digits") << "COM100000" << 0;
        QTest::newRow("zero") << "COM0" << 0;
        QTest::newRow("leading zero") << "COM01" << 0;
        QTest::newRow("no number") << "COM" << 0;
        QTest::newRow("letter after") << "COM1a" << 0;
        QTest::newRow("blank inside") << "COM 1" << 0;
        QTest::newRow("sign") << "COM+1" << 0;
        QTest::newRow("other name") << "LPT1" << 0;
        QTest::newRow("prefix") << "XCOM1" << 0;
        QTest::newRow("other digits") << QString("COM\u0661") << 0;
        QTest::newRow("fullwidth digit") << QString("COM\uFF11") << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void keys() {
        QFETCH(QString, key);
        QFETCH(int, number);
        const platform::PortDeviceNames names =
            platform::portDeviceNamesFrom({{key, QStringLiteral("/dev/ttyX")}});
        if (number == 0) {
            QVERIFY(names.isEmpty());
        } else {
            QCOMPARE(names.keys(), QList<int>{number});
            QCOMPARE(names.value(number), QString("/dev/ttyX"));
        }
    }

    // An empty device names nothing; a later entry for the same number wins.
    void entries() {
        const platform::PortDeviceNames names = platform::portDeviceNamesFrom(
            {{"COM1", ""}, {"COM2", "/dev/a"}, {"com2", "/dev/b"}, {"COM3", "/dev/c"}});
        QCOMPARE(names, (platform::PortDeviceNames{{2, "/dev/b"}, {3, "/dev/c"}}));
    }
};

QTEST_MAIN(TestPortDevices)
#include "tst_port_devices.moc"
