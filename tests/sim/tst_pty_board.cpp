// The simulated board over a real pseudo-terminal, opened at its link with plain POSIX calls:
// the command set byte for byte, faults, unsolicited bytes, the record of what was received,
// the link's lifecycle, and the circuit running on the fast clock.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <climits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "sim/pty_board.h"
#include "tests/sim/command_table.h"
#include "tests/sim/pty_client.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

using bjtsim::Fault;
using bjtsim::PtyBoard;

// Lets Fault be used as a column type in faults_data and be fetched with QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(bjtsim::Fault)

namespace {

// Returns an empty string on failure, which includes a path that exists but is not a symlink.
std::string readLink(const std::string& path) {
    char buf[PATH_MAX];
    // readlink doesn't add a terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// Waits until the board has taken n complete frames; by then their replies are on the line.
bool waitFrames(const PtyBoard& board, size_t n) {
    // Polls every millisecond and gives up after 5 s. The count runs from the board's start or
    // from the last clearReceived, so n is a total and not a number of new frames.
    QElapsedTimer t;
    t.start();
    while (board.frames().size() < n) {
        if (t.elapsed() > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sees a link even when its target has gone, which closeAndReopen needs in order to show that the
// link itself was removed.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Each test builds its board with start() and opens link_ as a client. QTest runs init and cleanup
// around each data row too, so no row sees the link or pins of another.
class TestPtyBoard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commands_data() { addCommandRows(); }
    void commands();
    void nothingSentAtStart();
    void clientsComeAndGo();
    void faults_data();
    void faults();
    void garbageDiffersFromTheReply();
    void lateReplyWaits();
    void silentBoardStillActs();
    void inject();
    void receivedAndFrames();
    void closeAndReopen();
    void replacesExistingSymlink();
    void refusesToReplaceAFile();
    void fastClockSettlesFilters();

private:
    std::unique_ptr<PtyBoard> start(double timeScale = 1.0);
    std::unique_ptr<TestFolder> dir_;
    std::string link_;
};

// A fresh folder for each run, so link_ names a path where nothing exists yet. Two tests put
// something there themselves before they start a board.
void TestPtyBoard::init() {
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    link_ = dir_->filePath("board").toStdString();
}

// The boards are local to the test functions, so they have been destroyed by the time the folder
// is released.
void TestPtyBoard::cleanup() { dir_.reset(); }

// Noise is off so that replies can be compared byte for byte. An exception from the PtyBoard
// constructor passes through to the caller, and refusesToReplaceAFile relies on that.
std::unique_ptr<PtyBoard> TestPtyBoard::start(double timeScale) {
    bjtsim::PtyBoardOptions o;
    o.linkPath = link_;
    o.timeScale = timeScale;
    o.circuit.noise = false;
    return std::make_unique<PtyBoard>(o);
}

void TestPtyBoard::commands() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    auto board = start();
    PtyClient client(link_);
    QVERIFY(client.isOpen());
    // A closing "A5" whose reply must come right after the row's: a surplus or missing byte
    // shows without waiting for silence.
    const QByteArray sentinel = bytes("\xff\x03");
    // For a row that replies K the line must carry K, ff, 03. One surplus byte would push 03 out
    // of the bytes compared, and a row with no reply must show ff 03 alone.
    QCOMPARE(client.exchange(sent + "A5", reply.size() + 2, 0), reply + sentinel);
}

void TestPtyBoard::nothingSentAtStart() {
    auto board = start();
    // The link must already point at the terminal when the constructor returns, because clients
    // open it straight away.
    QCOMPARE(readLink(link_), board->slavePath());
    PtyClient client(link_);
    QVERIFY(client.isOpen());
    QCOMPARE(client.read(0, 0, 200), QByteArray());
}

// The board's own slave descriptor keeps the line alive between clients.
void TestPtyBoard::clientsComeAndGo() {
    auto board = start();
    for (int i = 0; i < 3; ++i) {
        PtyClient client(link_);
        QVERIFY(client.isOpen());
        // The duties are 0, 10 and 20. The first is a zero byte, which must pass as data like any
        // other.
        QCOMPARE(client.exchange(bytes("U3") + char(10 * i), 1), bytes("K"));
        QCOMPARE(board->duty(3), 10 * i);
    }
    // The record covers the board's life and not one client's: one frame from each of the three
    // connections.
    QCOMPARE(int(board->frames().size()), 3);
}

void TestPtyBoard::faults_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("none") << Fault::None << bytes("A5") << bytes("\xff\x03");
    QTest::newRow("silent") << Fault::Silent << bytes("A5") << QByteArray();
    // Short leaves one byte of the reply. An analog reply loses its second byte, while the
    // one-byte K in the next row comes through unchanged.
    QTest::newRow("short analog") << Fault::Short << bytes("A5") << bytes("\xff");
    QTest::newRow("short ack") << Fault::Short << bytes("U3\x01") << bytes("K");
    // The literal is split after \x03 because E is a hex digit and would otherwise be taken into
    // the escape.
    QTest::newRow("extra analog") << Fault::Extra << bytes("A5")
                                  << bytes(
                                         "\xff\x03"
                                         "EXT");
    QTest::newRow("extra ack") << Fault::Extra << bytes("O71") << bytes("KEXT");
    // A6 gets no reply in normal operation, so the Extra fault has nothing to append to and must
    // not send EXT alone.
    QTest::newRow("refused stays silent") << Fault::Extra << bytes("A6") << QByteArray();
}

void TestPtyBoard::faults() {
    QFETCH(Fault, fault);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    auto board = start();
    board->setFault(fault);
    PtyClient client(link_);
    QVERIFY(client.send(sent));
    // The frame must have been handled before the fault is lifted below. In the rows without a
    // reply, the board's record is the only sign of that.
    QVERIFY(waitFrames(*board, 1));
    QCOMPARE(client.read(reply.size()), reply);
    // Back to normal, the line is in step again.
    board->setFault(Fault::None);
    QCOMPARE(client.exchange(bytes("A5"), 2), bytes("\xff\x03"));
}

void TestPtyBoard::garbageDiffersFromTheReply() {
    auto board = start();
    board->setFault(Fault::Garbage);
    PtyClient client(link_);
    // Repeated because a single garbage byte could differ from the right one by chance. Both bytes
    // of the reading and the one-byte answer must differ each time, while the number of bytes
    // stays right.
    for (int i = 0; i < 20; ++i) {
        const QByteArray got = client.exchange(bytes("A5"), 2, 0);
        QCOMPARE(got.size(), 2);
        QVERIFY(got[0] != '\xff' && got[1] != '\x03');
        const QByteArray ack = client.exchange(bytes("I3"), 1, 0);
        QCOMPARE(ack.size(), 1);
        QVERIFY(ack[0] != '0');
    }
    QCOMPARE(client.read(0), QByteArray());
}

void TestPtyBoard::lateReplyWaits() {
    auto board = start();
    board->setFault(Fault::Late, 300);
    PtyClient client(link_);
    QElapsedTimer t;
    t.start();
    QVERIFY(client.send(bytes("A5")));
    QCOMPARE(client.read(2, 5000, 0), bytes("\xff\x03"));
    // The timer starts before the send, so the 300 ms delay lies wholly inside it. The 10 ms of
    // slack allows for coarse timers.
    QVERIFY2(t.elapsed() >= 290, qPrintable(QString::number(t.elapsed())));
    // Replies keep their order when several are late.
    QVERIFY(client.send(bytes("A4A5I2")));
    // Two zero bytes answer A4, ff 03 answers A5 and the character 0 answers I2. The literal is
    // split so that the 0 isn't read as part of the escape.
    QCOMPARE(client.read(5, 5000), bytes("\x00\x00\xff\x03"
                                         "0"));
}

void TestPtyBoard::silentBoardStillActs() {
    auto board = start();
    board->setFault(Fault::Silent);
    PtyClient client(link_);
    QVERIFY(client.send(bytes("U5\x77")));
    // No reply will come to wait for, so the frame count shows when the duty may be read.
    QVERIFY(waitFrames(*board, 1));
    QCOMPARE(board->duty(5), 0x77);
    QCOMPARE(client.read(0), QByteArray());
}

void TestPtyBoard::inject() {
    auto board = start();
    PtyClient client(link_);
    board->inject(bytes("\x00junk").toStdString());
    QCOMPARE(client.read(5), bytes("\x00junk"));
    // received() records what clients sent to the board. Bytes that the board puts on the line
    // itself don't belong in it.
    QVERIFY(board->received().empty());
}

void TestPtyBoard::receivedAndFrames() {
    auto board = start();
    PtyClient client(link_);
    // Two complete commands with Z and a zero byte between them, and half a command at the end.
    // received() must return all of it, while frames() holds just the two commands.
    const QByteArray sent = bytes(
        "A5Z\x00U3\x20"
        "A");
    QVERIFY(client.send(sent));
    QCOMPARE(client.read(3), bytes("\xff\x03K"));
    const std::vector<uint8_t> got = board->received();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), int(got.size())), sent);
    QCOMPARE(board->frames(), (std::vector<std::string>{"A5", std::string("U3\x20", 3)}));
    board->clearReceived();
    QVERIFY(board->received().empty());
    QVERIFY(board->frames().empty());
    QCOMPARE(client.exchange(bytes("I2"), 1), bytes("0"));
    QCOMPARE(board->frames(), std::vector<std::string>{"I2"});
}

// The device vanishes: the link goes, a client sees the hang-up; it comes back on a new pty at
// the same path with the pins as they were.
void TestPtyBoard::closeAndReopen() {
    auto board = start();
    PtyClient before(link_);
    QCOMPARE(before.exchange(bytes("U3\x55"), 1), bytes("K"));
    board->closeLine();
    QVERIFY(!board->lineOpen());
    QVERIFY(!exists(link_));
    QVERIFY(board->slavePath().empty());
    // No data is expected. The read is there so that the client meets the hang-up, which hungUp()
    // then reports.
    before.read(1, 2000, 0);
    QVERIFY(before.hungUp());
    board->inject("lost");  // nowhere to go, no harm done

    board->reopenLine();
    QVERIFY(board->lineOpen());
    QCOMPARE(readLink(link_), board->slavePath());
    PtyClient after(link_);
    QVERIFY(after.isOpen());
    // The new terminal must start empty, without the text injected while the line was closed.
    QCOMPARE(after.read(0, 0, 100), QByteArray());
    QCOMPARE(after.exchange(bytes("A5"), 2), bytes("\xff\x03"));
    QCOMPARE(board->duty(3), 0x55);

    // Destroying the board must remove its link, just as closing the line did.
    board.reset();
    QVERIFY(!exists(link_));
}

void TestPtyBoard::replacesExistingSymlink() {
    // The target doesn't exist, like a link left behind by a board that has gone. Such a link must
    // not keep a new board from starting.
    QCOMPARE(::symlink("/nonexistent/device", link_.c_str()), 0);
    auto board = start();
    QCOMPARE(readLink(link_), board->slavePath());
    PtyClient client(link_);
    QCOMPARE(client.exchange(bytes("A5"), 2), bytes("\xff\x03"));
}

void TestPtyBoard::refusesToReplaceAFile() {
    {
        // The inner block closes the file, so its text is on disk before the board tries to take
        // the path.
        QFile f(QString::fromStdString(link_));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // A regular file at the link's path makes the constructor throw, and the file must keep its
    // content.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, start());
    QFile f(QString::fromStdString(link_));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

// On a 20x clock a 600 ms base settling takes 30 ms of real time; waiting longer only helps.
void TestPtyBoard::fastClockSettlesFilters() {
    auto board = start(20.0);
    PtyClient client(link_);
    QCOMPARE(client.exchange(bytes("U3\xc8"
                                   "U5\x64"),
                             2),
             bytes("KK"));
    // 40 ms at 20 times real time is 800 ms of circuit time, beyond the 600 ms needed.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The lambda is called on the spot to build noise-free parameters, the same circuit that
    // start() gives the board.
    bjtsim::CircuitModel reference{[] {
        bjtsim::CircuitParams p;
        p.noise = false;
        return p;
    }()};
    const bjtsim::OperatingPoint final = reference.operatingPoint(200, 100);
    for (int ch = 0; ch < 4; ++ch) {
        const QByteArray r = client.exchange(QByteArray("A") + char('0' + ch), 2);
        QCOMPARE(r.size(), 2);
        const int count = wire::countOf(r);
        const int want = reference.countOf(bjtsim::channelVolts(final, ch));
        // One count of tolerance covers what little settling is left and a value close to a
        // rounding edge.
        QVERIFY2(std::abs(count - want) <= 1,
                 qPrintable(QString("channel %1: %2, want %3").arg(ch).arg(count).arg(want)));
    }
    const bjtsim::OperatingPoint now = board->operatingPoint();
    QVERIFY(std::abs(now.vce - final.vce) < 0.01);
}

QTEST_GUILESS_MAIN(TestPtyBoard)
#include "tst_pty_board.moc"
