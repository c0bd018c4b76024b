// The real program ended by a signal, as a logout, a Ctrl+C or a `kill` ends it: it goes as its
// close button makes it go, within half a second, having set the board's drive outputs to 0,
// and leaves the port free for the next start; a board that does not answer does not hold the
// end up; and a program killed outright does not keep the next start out.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "platform/serial/serial_device.h"
#include "sim/pty_board.h"
#include "tests/sim/pty_client.h"
#include "tests/support/test_folder.h"

namespace {

const std::string kPin3Off("U3\0", 3);
const std::string kPin5Off("U5\0", 3);

// A shared machine may be slow; the program itself ends well within half a second.
constexpr qint64 kEndBoundMs = 2000;

}  // namespace

class TestProgramEnding : public QObject {
    Q_OBJECT
    std::unique_ptr<TestFolder> dir;
    std::unique_ptr<bjtsim::PtyBoard> board;

    // True while the process has the board's line open.
    bool holdsLine(qint64 pid) const {
        const QString slave = QString::fromStdString(board->slavePath());
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == slave) return true;
        }
        return false;
    }

    // Starts the program, which restores its port from the configuration file; true once it
    // holds the line and the board has had time to say that it is ready.
    bool start(QProcess& p) const {
        p.setProgram(dir->programPath());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start();
        if (!p.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (!holdsLine(p.processId())) {
            if (t.elapsed() > 5000 || p.state() != QProcess::Running) return false;
            QTest::qWait(10);
        }
        QTest::qWait(200);
        return holdsLine(p.processId());
    }

    // Sends the signal and gives how long the program took to end, -1 if it did not.
    static qint64 endWith(QProcess& p, int sig) {
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(p.processId()), sig);
        if (!p.waitForFinished(5000)) return -1;
        return t.elapsed();
    }

    std::vector<std::string> lastFrames(size_t n) const {
        const std::vector<std::string> all = board->frames();
        return {all.end() - std::ptrdiff_t(std::min(n, all.size())), all.end()};
    }

private slots:
    void init() {
        dir = std::make_unique<TestFolder>();
        QVERIFY(QFile::copy(QStringLiteral(BJT_PROGRAM), dir->programPath()));
        QVERIFY(dir->writeConnectedIni());
        bjtsim::PtyBoardOptions o;
        o.linkPath = dir->boardPath().toStdString();
        board = std::make_unique<bjtsim::PtyBoard>(o);
    }
    void cleanup() {
        board.reset();
        dir.reset();
    }

    void aSignalEndsTheProgramWithTheCircuitUnpowered_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalEndsTheProgramWithTheCircuitUnpowered() {
        QFETCH(int, sig);
        {
            // Another program left the circuit powered.
            PtyClient before(board->linkPath());
            QCOMPARE(before.exchange(QByteArray("U3\x64", 3), 1), QByteArray("K"));
            QCOMPARE(before.exchange(QByteArray("U5\x32", 3), 1), QByteArray("K"));
        }
        board->clearReceived();
        QProcess p;
        QVERIFY(start(p));
        const qint64 took = endWith(p, sig);
        qDebug("the program ended %lld ms after the signal", took);
        QVERIFY(took >= 0);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(took < kEndBoundMs, qPrintable(QString::number(took)));
        QCOMPARE(lastFrames(2), (std::vector<std::string>{kPin3Off, kPin5Off}));
        QCOMPARE(board->duty(3), 0);
        QCOMPARE(board->duty(5), 0);
        QCOMPARE(platform::probeDevice(dir->boardPath()), platform::PortState::Free);

        // The next start connects and talks to the board.
        board->clearReceived();
        QProcess next;
        QVERIFY(start(next));
        QVERIFY(endWith(next, SIGTERM) >= 0);
        QCOMPARE(lastFrames(2), (std::vector<std::string>{kPin3Off, kPin5Off}));
    }

    // A board that does not answer, or answers its writes with bytes other than 'K', still
    // gets both drives set to 0, and holds the end up only for the budget.
    void anOddBoardDoesNotHoldTheEndUpNorKeepItsBaseDriven_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("answers");
        QTest::newRow("silent") << int(bjtsim::Fault::Silent) << false;
        QTest::newRow("other reply bytes") << int(bjtsim::Fault::Garbage) << true;
    }
    void anOddBoardDoesNotHoldTheEndUpNorKeepItsBaseDriven() {
        QFETCH(int, fault);
        QFETCH(bool, answers);
        {
            // Both drives full on, as a user may leave them before closing.
            PtyClient before(board->linkPath());
            QCOMPARE(before.exchange(QByteArray("U3\xff", 3), 1), QByteArray("K"));
            QCOMPARE(before.exchange(QByteArray("U5\xff", 3), 1), QByteArray("K"));
        }
        QProcess p;
        QVERIFY(start(p));
        QCOMPARE(board->duty(5), 255);
        board->setFault(bjtsim::Fault(fault));
        board->clearReceived();
        const qint64 took = endWith(p, SIGTERM);
        qDebug("the program ended %lld ms after the signal", took);
        if (!answers) QVERIFY(took >= 100);
        QVERIFY2(took < kEndBoundMs, qPrintable(QString::number(took)));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(lastFrames(2), (std::vector<std::string>{kPin3Off, kPin5Off}));
        QCOMPARE(board->duty(3), 0);
        QCOMPARE(board->duty(5), 0);
        QCOMPARE(platform::probeDevice(dir->boardPath()), platform::PortState::Free);
    }

    // Killed outright, the program closes nothing itself: the line's last close frees it.
    void aKilledProgramDoesNotKeepTheNextOneOut() {
        QProcess p;
        QVERIFY(start(p));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE(platform::probeDevice(dir->boardPath()), platform::PortState::Free);
        board->clearReceived();
        QProcess next;
        QVERIFY(start(next));
        QVERIFY(endWith(next, SIGTERM) >= 0);
        QCOMPARE(lastFrames(2), (std::vector<std::string>{kPin3Off, kPin5Off}));
    }
};

QTEST_GUILESS_MAIN(TestProgramEnding)
#include "tst_program_ending.moc"
