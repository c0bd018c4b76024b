// The calibration's readings against a board of the test's own: nothing sent while another
// command holds the link, the means of what came back, the resistor that a known one implies,
// the drive given back after a measurement and after a cancel (once the link is free), and a
// reading without reply or with a closed port ending in failed().
#include <QSignalSpy>
#include <QtTest>
#include <map>
#include <vector>

#include "link/calibration_reading.h"
#include "platform/error_box.h"
#include "platform/errors.h"

using boardlink::CalibrationReading;
using boardlink::CircuitResistor;

namespace {

// A board link as the readings see it: busy until it has been looked at `busyPolls` times more
// (another command ends meanwhile), counts that follow `counts` channel by channel, every read
// and write recorded, and those sent while it was busy counted.
struct FakeLink {
    int busyPolls = 0;
    std::map<int, std::vector<uint16_t>> counts;
    std::map<int, size_t> next;
    std::map<uint8_t, uint8_t> asked;
    std::vector<int> reads;
    std::vector<std::pair<int, int>> writes;
    int readsWhileBusy = 0, writesWhileBusy = 0;
    int silentChannel = -1;
    bool portClosed = false;
    bool replied = false;

    bool busy() {
        if (busyPolls == 0) return false;
        --busyPolls;
        return true;
    }
    boardlink::CalibrationBoard board() {
        boardlink::CalibrationBoard b;
        b.busy = [this] { return busy(); };
        b.readAnalog = [this](uint8_t channel) -> uint16_t {
            if (busyPolls > 0) ++readsWhileBusy;
            if (portClosed) throw platform::EAfComPortError("Write data error");
            reads.push_back(channel);
            replied = channel != silentChannel;
            if (!replied) return 0;
            const std::vector<uint16_t>& c = counts[channel];
            return c[next[channel]++ % c.size()];
        };
        b.lastReadReplied = [this] { return replied; };
        b.writeAnalog = [this](uint8_t pin, uint8_t duty) {
            if (busyPolls > 0) ++writesWhileBusy;
            writes.push_back({pin, duty});
            asked[pin] = duty;
        };
        b.dutyAskedFor = [this](uint8_t pin) { return asked.count(pin) ? asked[pin] : 0; };
        return b;
    }
};

}  // namespace

class TestCalibrationReading : public QObject {
    Q_OBJECT
private slots:
    void referenceMean();
    void waitsWhileBusy();
    void resistorFrom_data();
    void resistorFrom();
    void measuresAndGivesDriveBack_data();
    void measuresAndGivesDriveBack();
    void cancelGivesDriveBackOnceFree();
    void noReply();
    void closedPort();
};

// 64 reads of channel 14, their mean to the count's fraction.
void TestCalibrationReading::referenceMean() {
    FakeLink link;
    link.counts[14] = {223, 224, 223, 223};
    CalibrationReading reading(link.board());
    QSignalSpy read(&reading, &CalibrationReading::referenceRead);
    reading.readReference();
    QVERIFY(reading.running());
    QTRY_COMPARE(read.count(), 1);
    QVERIFY(!reading.running());
    QCOMPARE(link.reads, std::vector<int>(64, 14));
    QCOMPARE(read[0][0].toDouble(), 223.25);
    QVERIFY(link.writes.empty());
}

// A step that finds the link busy (it runs inside another command's wait) sends nothing and
// tries again; every one of the 64 readings still comes.
void TestCalibrationReading::waitsWhileBusy() {
    FakeLink link;
    link.counts[14] = {230};
    link.busyPolls = 20;
    CalibrationReading reading(link.board());
    QSignalSpy read(&reading, &CalibrationReading::referenceRead);
    reading.readReference();
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(link.readsWhileBusy, 0);
    QCOMPARE(int(link.reads.size()), 64);
    QCOMPARE(read[0][0].toDouble(), 230.0);
}

void TestCalibrationReading::resistorFrom_data() {
    QTest::addColumn<double>("known");
    QTest::addColumn<double>("drive");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("ohms");
    QTest::newRow("RC 335 with 1 kohm") << 1000.0 << 1335.0 << 1000.0 << 335.0;
    QTest::newRow("RB 55.1k with 56k") << 56000.0 << 111100.0 << 56000.0 << 55100.0;
    QTest::newRow("equal halves") << 330.0 << 800.0 << 400.0 << 330.0;
}

// R = Rk (drive - drop) / drop: the same current through both, the supply cancelled.
void TestCalibrationReading::resistorFrom() {
    QFETCH(double, known);
    QFETCH(double, drive);
    QFETCH(double, drop);
    QFETCH(double, ohms);
    QCOMPARE(CalibrationReading::resistorFrom(known, drive, drop), ohms);
}

void TestCalibrationReading::measuresAndGivesDriveBack_data() {
    QTest::addColumn<CircuitResistor>("which");
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("driveChannel");
    QTest::addColumn<int>("dropChannel");
    QTest::newRow("collector") << CircuitResistor::Collector << 3 << 0 << 1;
    QTest::newRow("base") << CircuitResistor::Base << 5 << 2 << 3;
}

// The drive set, then the drive's and the drop's channels read in turn 32 times each, their
// means given, and the duty the program had asked for written back.
void TestCalibrationReading::measuresAndGivesDriveBack() {
    QFETCH(CircuitResistor, which);
    QFETCH(int, pin);
    QFETCH(int, driveChannel);
    QFETCH(int, dropChannel);
    FakeLink link;
    link.asked[uint8_t(pin)] = 77;
    link.counts[driveChannel] = {800, 801};
    link.counts[dropChannel] = {600};
    CalibrationReading reading(link.board());
    QSignalSpy read(&reading, &CalibrationReading::resistorRead);
    reading.measureResistor(which);
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
    QCOMPARE(read[0][0].value<CircuitResistor>(), which);
    QCOMPARE(read[0][1].toDouble(), 800.5);
    QCOMPARE(read[0][2].toDouble(), 600.0);
    const std::vector<std::pair<int, int>> writes = {{pin, 204}, {pin, 77}};
    QCOMPARE(link.writes, writes);
    QCOMPARE(int(link.reads.size()), 64);
    for (size_t i = 0; i < link.reads.size(); ++i)
        QCOMPARE(link.reads[i], i % 2 == 0 ? driveChannel : dropChannel);
}

// A cancel while another command holds the link writes nothing then; the duty goes back once
// the link is free, and no result follows.
void TestCalibrationReading::cancelGivesDriveBackOnceFree() {
    FakeLink link;
    link.asked[3] = 120;
    link.counts[0] = {800};
    link.counts[1] = {600};
    CalibrationReading reading(link.board());
    QSignalSpy read(&reading, &CalibrationReading::resistorRead);
    reading.measureResistor(CircuitResistor::Collector);
    QTRY_COMPARE(int(link.writes.size()), 1);  // the drive set; the filter settling
    link.busyPolls = 5;
    reading.cancel();
    QVERIFY(reading.running());
    QTRY_VERIFY(!reading.running());
    const std::vector<std::pair<int, int>> writes = {{3, 204}, {3, 120}};
    QCOMPARE(link.writes, writes);
    QCOMPARE(link.writesWhileBusy, 0);
    QTest::qWait(CalibrationReading::kCollectorSettleMs + 100);
    QCOMPARE(read.count(), 0);
    QVERIFY(link.reads.empty());
}

// A channel that does not answer ends the reading at once, with the channel named; the drive
// of a measurement goes back.
void TestCalibrationReading::noReply() {
    FakeLink link;
    link.silentChannel = 14;
    CalibrationReading reading(link.board());
    QSignalSpy failed(&reading, &CalibrationReading::failed);
    QSignalSpy read(&reading, &CalibrationReading::referenceRead);
    reading.readReference();
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(failed[0][0].toString().contains("canale del riferimento (14)"));
    QCOMPARE(int(link.reads.size()), 1);
    QCOMPARE(read.count(), 0);

    link.silentChannel = 1;
    link.counts[0] = {800};
    link.asked[3] = 9;
    reading.measureResistor(CircuitResistor::Collector);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
    QCOMPARE(failed[1][0].toString(), QString("La scheda non risponde al canale 1."));
    QCOMPARE(link.writes.back(), std::make_pair(3, 9));
}

// A closed port: the link's error in the box once, the reading ended, nothing raised out of
// the timer.
void TestCalibrationReading::closedPort() {
    QStringList boxes;
    platform::setErrorBoxHookForTests([&](const QString& m) { boxes << m; });
    FakeLink link;
    link.portClosed = true;
    CalibrationReading reading(link.board());
    QSignalSpy failed(&reading, &CalibrationReading::failed);
    reading.readReference();
    QTRY_COMPARE(failed.count(), 1);
    platform::setErrorBoxHookForTests({});
    QCOMPARE(boxes, QStringList{"Write data error"});
    QVERIFY(!reading.running());
}

QTEST_GUILESS_MAIN(TestCalibrationReading)
#include "tst_calibration_reading.moc"
