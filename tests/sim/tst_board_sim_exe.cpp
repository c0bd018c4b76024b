// The bjt-board-sim executable: its options, its log on stdout, and its signals (unplug, plug
// back, clean exit with the link removed).
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdlib>

#include "tests/sim/command_table.h"
#include "tests/sim/pty_client.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

namespace {

// lstat looks at the link itself and does not follow it, so a link whose terminal has gone still
// counts as present. The tests can therefore tell a removed link from a dangling one.
bool exists(const QString& path) {
    struct stat st;
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

// The condition is tested before the clock, so one that already holds returns at once, and false
// comes after a failed check past the limit. qWait runs the event loop between checks, which lets
// QProcess take in output and state changes meanwhile.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace

// Every test runs its own simulator process and judges it from outside: by the bytes on the line,
// the text on its output streams, its exit code and the presence of the link.
class TestBoardSimExe : public QObject {
    Q_OBJECT
private slots:
    void init();
    void options_data();
    void options();
    void logAndSignals();
    void quietPrintsNothing();
    void badArguments_data();
    void badArguments();
    void resetOnOpen();
    void bandgap_data();
    void bandgap();
    void noBandgap();
    void batchParts();

private:
    // Starts the simulator and waits for its link.
    bool start(QProcess& p, const QStringList& extra);
    // Replaced by init(), which drops the previous folder, so a link left there by an earlier run
    // cannot satisfy the wait in start().
    std::unique_ptr<TestFolder> dir_;
    QString link_;
};

// Qt Test calls this before every test function and again before every data row, so two simulators
// do not share a link path.
void TestBoardSimExe::init() {
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    link_ = dir_->filePath("tty");
}

// Noise is switched off here so that the tests can compare counts exactly. True means that the
// link exists and a client can open it; a simulator that starts but makes no link gives false
// after waitFor's 5 s.
bool TestBoardSimExe::start(QProcess& p, const QStringList& extra) {
    p.start(BJT_BOARD_SIM, QStringList{"--link", link_, "--no-noise"} + extra);
    return p.waitForStarted() && waitFor([&] { return exists(link_); });
}

void TestBoardSimExe::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("minMs");
    // Replies carry the count low byte first: 0xff + 3 * 256 = 1023, full scale.
    QTest::newRow("no fault") << QStringList{} << bytes("\xff\x03") << 0;
    QTest::newRow("none") << QStringList{"--fault", "none"} << bytes("\xff\x03") << 0;
    // An empty reply makes options() ask read() for 0 bytes, which goes straight to its quiet
    // phase: the row passes when 60 ms bring nothing.
    QTest::newRow("silent") << QStringList{"--fault", "silent"} << QByteArray() << 0;
    QTest::newRow("short") << QStringList{"--fault", "short"} << bytes("\xff") << 0;
    QTest::newRow("extra") << QStringList{"--fault", "extra"}
                           << bytes(
                                  "\xff\x03"
                                  "EXT")
                           << 0;
    // The bound sits 10 ms under the delay asked for, which leaves room for the two processes'
    // timing.
    QTest::newRow("late") << QStringList{"--fault", "late:250"} << bytes("\xff\x03") << 240;
    QTest::newRow("fast clock") << QStringList{"--time-scale", "20"} << bytes("\xff\x03") << 0;
    QTest::newRow("no reset on open")
        << QStringList{"--reset-on-open", "0"} << bytes("\xff\x03") << 0;
    // Channel 5's fixed 5 V is above a 4.6 V supply: full scale still.
    QTest::newRow("supply 4.6 V") << QStringList{"--supply", "4.6"} << bytes("\xff\x03") << 0;
    QTest::newRow("true resistors")
        << QStringList{"--rc", "335", "--rb", "55100"} << bytes("\xff\x03") << 0;
    QTest::newRow("resistor in the socket")
        << QStringList{"--socket-resistor", "ce:1000"} << bytes("\xff\x03") << 0;
}

void TestBoardSimExe::bandgap_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("count");
    // The count is round(bandgap / supply * 1023): 1.1 / 5 gives 225.06, so 225, and 1.2 / 4.6 in
    // the next row gives 266.87, so 267.
    QTest::newRow("defaults: 1.1 V at 5 V") << QStringList{} << 225;
    QTest::newRow("1.2 V at 4.6 V") << QStringList{"--supply", "4.6", "--bandgap", "1.2"} << 267;
    QTest::newRow("1.0 V at 5.1 V") << QStringList{"--bandgap", "1.0", "--supply", "5.1"} << 201;
    QTest::newRow("1.08 V at 4.8 V")
        << QStringList{"--supply", "4.80", "--bandgap", "1.080"} << 230;
}

// The executable answers channel 14 with its reference against its supply; 13 and 15 stay
// unanswered, and the channel after them still answers in step.
void TestBoardSimExe::bandgap() {
    QFETCH(QStringList, args);
    QFETCH(int, count);
    QProcess p;
    QVERIFY(start(p, args + QStringList{"--quiet"}));
    {
        PtyClient client(link_.toStdString());
        // The channel is one character counted from '0': '=' is 13, '?' is 15 and '>' is 14. All
        // three frames go in one write, so a reply of exactly two bytes shows that the first two
        // were passed over.
        QVERIFY(client.send(bytes("A=A?A>")));
        const QByteArray reply = client.read(2, 5000);
        QCOMPARE(reply.size(), 2);
        QCOMPARE(wire::countOf(reply), count);
        // A stray byte from the frames before would come ahead of these two zeros and break the
        // comparison.
        QVERIFY(client.send(bytes("A4")));
        QCOMPARE(client.read(2, 5000), bytes("\x00\x00"));
    }
    p.terminate();
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
}

// --no-bandgap: channel 14 goes unanswered, as an older firmware leaves it; the next read is
// answered in step.
void TestBoardSimExe::noBandgap() {
    QProcess p;
    QVERIFY(start(p, {"--no-bandgap", "--quiet"}));
    {
        PtyClient client(link_.toStdString());
        // Had channel 14 answered, its two bytes would come before channel 4's zeros and the first
        // read would differ.
        QVERIFY(client.send(bytes("A>A4")));
        QCOMPARE(client.read(2, 5000), bytes("\x00\x00"));
        // Listens on for 300 ms and then the 60 ms quiet phase, so an answer that came late would
        // show as well.
        QCOMPARE(client.read(1, 300), QByteArray());
    }
    p.terminate();
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
}

void TestBoardSimExe::options() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, reply);
    QFETCH(int, minMs);
    QProcess p;
    QVERIFY(start(p, args + QStringList{"--quiet"}));
    {
        PtyClient client(link_.toStdString());
        // Started after the client's constructor, which has already waited for the board's "R", so
        // the time measured is that of the reply alone.
        QElapsedTimer t;
        t.start();
        QVERIFY(client.send(bytes("A5")));
        // Asking for the expected size also catches surplus: after the last wanted byte read()
        // listens 60 ms more, so a second byte in the "short" row would fail the comparison.
        QCOMPARE(client.read(reply.size(), 5000), reply);
        QVERIFY(t.elapsed() >= minMs);
    }
    p.terminate();
    QVERIFY(p.waitForFinished());
    // terminate() sends SIGTERM. A normal exit shows that the simulator handled the signal and
    // ended by itself; death by the signal would be reported as a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

// Each opening restarts the board: deaf and silent for the given time, then ready.
void TestBoardSimExe::resetOnOpen() {
    QProcess p;
    QVERIFY(start(p, {"--reset-on-open", "400"}));
    {
        // Started before the client, because its constructor both opens the line and waits for the
        // "R". The check below allows 20 ms less than the 400 asked for.
        QElapsedTimer t;
        t.start();
        PtyClient client(link_.toStdString());  // waits for the board's "R"
        QCOMPARE(client.ready(), bytes("R"));
        QVERIFY(t.elapsed() >= 380);
        QCOMPARE(client.exchange(bytes("U3\x80"), 1), bytes("K"));
    }
    {
        // A frame sent at once after the opening is thrown away: no "K", only the "R".
        const int fd = ::open(link_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Opened by hand, since PtyClient reads up to the "R" before it returns and could not send
        // during the restart.
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "U3\x80", 3), ssize_t(3));
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // Runs the whole second instead of stopping at the "R": the restart takes 400 ms, and the
        // rest gives a wrongly kept frame time to show its "K".
        while (t.elapsed() < 1000) {
            pollfd pfd{fd, POLLIN, 0};
            char buf[16];
            if (::poll(&pfd, 1, 50) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, int(n));
            }
        }
        ::close(fd);
        QCOMPARE(got, bytes("R"));
    }
    p.terminate();
    QVERIFY(p.waitForFinished());
    // One "restart" line for each of the two openings above. This run goes without --quiet because
    // the log is what is counted.
    QCOMPARE(p.readAllStandardOutput().count("restart\n"), 2);
}

void TestBoardSimExe::logAndSignals() {
    QProcess p;
    QVERIFY(start(p, {}));
    {
        PtyClient client(link_.toStdString());
        QCOMPARE(client.exchange(bytes("U3\x80"), 1), bytes("K"));
        // peek() leaves the output in the buffer, so the read after this block still finds the log
        // from its first line, "serving ...".
        QVERIFY(waitFor([&] {
            p.waitForReadyRead(10);
            return p.canReadLine() && p.peek(4096).contains("U pin 3 value 128 -> K\n");
        }));
    }
    const QByteArray serving = "serving " + link_.toLocal8Bit() + " -> /dev/";
    QVERIFY(p.readAllStandardOutput().startsWith(serving));

    ::kill(pid_t(p.processId()), SIGUSR1);
    // Each signal's effect is awaited before the next is sent; two different signals pending
    // together could be handled in either order.
    QVERIFY(waitFor([&] { return !exists(link_); }));
    ::kill(pid_t(p.processId()), SIGUSR2);
    QVERIFY(waitFor([&] { return exists(link_); }));
    {
        PtyClient client(link_.toStdString());
        QCOMPARE(client.exchange(bytes("A5"), 2), bytes("\xff\x03"));
    }
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!exists(link_));
    // The earlier read emptied the buffer, so these lines begin with the first client's closing.
    // Then come the new "serving" line from the plugging back, the second client's read and its
    // closing; the fifth piece is what follows the final newline.
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 5);  // the last one empty
    QCOMPARE(lines[0], QByteArray("line closed"));
    QVERIFY(lines[1].startsWith(serving));
    QCOMPARE(lines[2], QByteArray("A ch 5 -> 1023"));
    QCOMPARE(lines[3], QByteArray("line closed"));
}

void TestBoardSimExe::quietPrintsNothing() {
    QProcess p;
    QVERIFY(start(p, {"--quiet"}));
    {
        PtyClient client(link_.toStdString());
        // A frame that would otherwise be logged, so the empty output below covers command lines
        // as well as the "serving" line.
        QCOMPARE(client.exchange(bytes("U3\x80"), 1), bytes("K"));
    }
    p.terminate();
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QVERIFY(!exists(link_));
}

void TestBoardSimExe::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no link") << QStringList{};
    QTest::newRow("link without path") << QStringList{"--link"};
    QTest::newRow("unknown fault") << QStringList{"--link", "L", "--fault", "loud"};
    QTest::newRow("late without ms") << QStringList{"--link", "L", "--fault", "late:"};
    QTest::newRow("zero time scale") << QStringList{"--link", "L", "--time-scale", "0"};
    QTest::newRow("infinite time scale") << QStringList{"--link", "L", "--time-scale", "inf"};
    QTest::newRow("time scale infinity") << QStringList{"--link", "L", "--time-scale", "infinity"};
    QTest::newRow("empty reset-on-open") << QStringList{"--link", "L", "--reset-on-open", ""};
    QTest::newRow("unknown option") << QStringList{"--link", "L", "--fast"};
    QTest::newRow("supply past 5.5 V") << QStringList{"--link", "L", "--supply", "6"};
    QTest::newRow("supply with a comma") << QStringList{"--link", "L", "--supply", "4,8"};
    QTest::newRow("bandgap no number") << QStringList{"--link", "L", "--bandgap", "x"};
    QTest::newRow("rc of no ohms") << QStringList{"--link", "L", "--rc", "0"};
    QTest::newRow("rb negative") << QStringList{"--link", "L", "--rb", "-56000"};
    QTest::newRow("socket resistor without its place")
        << QStringList{"--link", "L", "--socket-resistor", "1000"};
    QTest::newRow("socket resistor of no ohms")
        << QStringList{"--link", "L", "--socket-resistor", "be:0"};
    QTest::newRow("batch no number") << QStringList{"--link", "L", "--batch", "x"};
    QTest::newRow("batch negative") << QStringList{"--link", "L", "--batch", "-1"};
    // Parts on the command line run from 1 to 24, so this row and the next sit just outside both
    // ends. On the input, by contrast, 0 is accepted and empties the socket, as batchParts()
    // shows.
    QTest::newRow("part 0") << QStringList{"--link", "L", "--batch", "1", "--part", "0"};
    QTest::newRow("part 25") << QStringList{"--link", "L", "--batch", "1", "--part", "25"};
}

void TestBoardSimExe::badArguments() {
    QFETCH(QStringList, args);
    QProcess p;
    // The rows name the link by the relative path "L", so it would appear in this folder, where
    // the last check looks for it.
    p.setWorkingDirectory(dir_->path());
    p.start(BJT_BOARD_SIM, args);
    // A simulator that accepted its arguments would go on serving, and the test would fail here
    // when the wait runs out.
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("usage:"));
    QVERIFY(!exists(dir_->filePath("L")));
}

// With --batch, the part in the socket is the batch's part asked for, and a line on the input
// puts another in: a near-twin draws the same current, an empty socket none.
void TestBoardSimExe::batchParts() {
    QProcess p;
    QVERIFY(start(p, {"--batch", "29", "--part", "4", "--quiet"}));
    PtyClient client(link_.toStdString());
    // Collector drive 170 (3.3 V), base drive 60 (1.2 V): about 1 mA through a gain of 300.
    QVERIFY(client.send(bytes("U3\xaa")));
    QCOMPARE(client.read(1, 5000), bytes("K"));
    QVERIFY(client.send(bytes("U5\x3c")));
    QCOMPARE(client.read(1, 5000), bytes("K"));
    // The drop across RC in counts, proportional to the collector current. At the nominal 5 V and
    // 330 ohm a count is 4.9 mV, or about 15 uA, so the 30 counts asked for below are about 0.44
    // mA. The drives are set once above and stay as they are while the parts change.
    const auto collectorDrop = [&] {
        QTest::qWait(600);  // the base filter's settling
        client.send(bytes("A0"));
        const int vu = wire::countOf(client.read(2, 5000));
        client.send(bytes("A1"));
        const int vce = wire::countOf(client.read(2, 5000));
        return vu - vce;
    };
    const int part4 = collectorDrop();
    QVERIFY2(part4 > 30, qPrintable(QString::number(part4)));
    // QProcess buffers this write and sends it from the event loop, which the qWait at the start
    // of collectorDrop() runs. The same wait lets the circuit settle with the new part.
    p.write("18\n");
    const int part18 = collectorDrop();
    QVERIFY2(std::abs(part18 - part4) <= 1, qPrintable(QString::number(part18)));
    p.write("1\n");
    const int part1 = collectorDrop();
    // More than 3 counts apart, beyond the single count allowed to the twin, so the change of part
    // is really seen.
    QVERIFY2(std::abs(part1 - part4) > 3, qPrintable(QString::number(part1)));
    p.write("0\n");
    // With no current through RC both ends read the same, and without noise the difference is
    // exactly 0.
    QCOMPARE(collectorDrop(), 0);
    p.write("\n");  // the next part after part 1
    // An empty line moves on from the last real part and not from the empty socket, so a
    // transistor conducts again.
    QVERIFY(collectorDrop() > 30);
    qInfo("collector drops: part 4 %d, part 18 %d, part 1 %d counts", part4, part18, part1);
    p.terminate();
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
}

// No window is needed: a QCoreApplication is enough for QProcess and the event loop, so the test
// runs without a display.
QTEST_GUILESS_MAIN(TestBoardSimExe)
#include "tst_board_sim_exe.moc"
