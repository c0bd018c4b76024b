// Seeded fault schedules through the real link: BoardProtocol over AfComPort to a board on a
// pseudo-terminal that, command by command, answers at once, answers with extra bytes or
// garbage, answers short, late (on either side of the reply limit) or not at all, or vanishes;
// between commands stale bytes come in and the line goes away and comes back. Every command is
// judged by the protocol's rules (reply_model.h): it returns in time, leaves Busy clear and
// gives what the bytes on the line allow, never a value the discard threw away.
//
// Time. Commands answered at once run on the real clock, where a reply that has come is surely
// in time, so they must give it. Commands that wait out the 500-tick limit (their own reply
// missing, short or late, or the line gone) run on the fast test clock, kFast ticks per real
// millisecond, and the board's delays, drawn in program ticks, are converted at that speed: a
// late reply falls on the same side of the limit in program time as it would in real use, and
// a schedule of 100 commands takes about a fifth of a second. Near the limit, which side a reply
// falls on is up to the machine's timing; the judge allows both and follows the consequences.
//
// BJT_SEED=N runs only schedule N; a failing schedule names its seed.
#include <QtTest>
#include <set>

#include "link/board_protocol.h"
#include "platform/errors.h"
#include "platform/serial/afcomport.h"
#include "platform/tick_count.h"
#include "tests/faults/fault_peer.h"
#include "tests/faults/reply_model.h"
#include "tests/faults/schedule.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

using boardlink::BoardProtocol;

using namespace faults;
using platform::AfComPort;

namespace {

constexpr double kFast = 50.0;  // program ticks per real millisecond for the waiting commands
constexpr uint32_t kSchedules = 1000;
constexpr uint32_t kSeedsPerRow = 25;

// What the schedules did, to show that the faults took place.
struct Tally {
    int commands = 0;
    int closedPort = 0;
    int lateBefore = 0, lateBeforeInTime = 0;
    int takenByALaterCommand = 0;  // a late reply read as a later command's reply
    int vanished = 0;
};

using wire::countOf;

}  // namespace

class TestFaultSchedules : public QObject {
    Q_OBJECT
    TestFolder dir;

    QString boardPath() const { return dir.boardPath(); }

    QString runCommand(const Step& s, FaultPeer& board, AfComPort& port, BoardProtocol& link,
                       std::set<int>& lateCounts, Tally& tally) {
        const double speed = waitsForTheLimit(s.fault) || board.line() == 0 ? kFast : 1.0;
        platform::setTickSpeedForTests(speed);
        PeerPlan plan;
        plan.bytes = s.sent;
        plan.delayNs = int64_t(s.delayTicks / speed * 1e6);
        plan.vanish = s.fault == Fault::Vanish;
        const auto tag = static_cast<uint8_t>(wire::digit(s.tag));
        board.plan(tag, plan);

        Exchange x;
        x.letter = s.letter;
        x.speed = speed;
        x.lineAtCall = board.line();
        x.portOpenAtCall = port.IsOpen();
        x.callNs = nowNs();
        try {
            switch (s.letter) {
                case 'A':
                    x.result = link.RdAna(s.tag);
                    break;
                case 'I':
                    x.result = link.RdDig(s.tag) ? 1 : 0;
                    break;
                case 'U':
                    link.WrAna(s.tag, s.value);
                    break;
                case 'P':
                    link.SetMode(s.tag, s.value);
                    break;
                default:
                    link.WrDig(s.tag, s.value);
                    break;
            }
        } catch (const platform::EAfComPortError& e) {
            x.raised = true;
            x.error = e.message();
        } catch (const std::exception& e) {
            x.raised = true;
            x.error = QString("unexpected error: ") + e.what();
        }
        x.returnNs = nowNs();
        x.busyAfter = link.Busy();
        x.lineKept = x.lineAtCall != 0 && board.line() == x.lineAtCall;
        x.frameDoneNs = board.frameDoneNs(tag);

        ++tally.commands;
        tally.closedPort += !x.portOpenAtCall;
        tally.vanished += s.fault == Fault::Vanish && x.portOpenAtCall;
        if (s.letter == 'A' && x.portOpenAtCall) {
            if (x.result != 0 && x.result != countOf(s.sent) && lateCounts.count(x.result))
                ++tally.takenByALaterCommand;
            if (s.fault == Fault::LateBefore) {
                ++tally.lateBefore;
                tally.lateBeforeInTime += x.result == countOf(s.sent);
            }
            if (s.fault == Fault::LateBefore || s.fault == Fault::LateAfter)
                lateCounts.insert(countOf(s.sent));
        }
        return judge(x, board.written());
    }

    // After an opening, the board's ready byte is taken in on the real clock, as the link
    // window's restart watch takes it in, before the schedule goes on: a command run on the
    // fast clock would wait only a fiftieth of the ready time, and a ready byte that comes
    // after it would pass for the first byte of its reply. Empty when the board said it.
    static QString awaitReady(BoardProtocol& link) {
        platform::setTickSpeedForTests(1.0);
        const bool settled = QTest::qWaitFor(
            [&] {
                link.ServiceRestart();
                return !link.RestartPending();
            },
            10000);
        return settled && link.SaidReady() ? QString() : "the board did not say it is ready";
    }

    // Runs one schedule with a board and a port of its own; empty when every step went right.
    QString runSchedule(uint32_t seed, Tally& tally) {
        const std::vector<Step> steps = makeSchedule(seed);
        platform::setTickSpeedForTests(1.0);
        // One schedule in four starts the tick count just below its wrap.
        platform::setTickCountForTests(seed % 4 == 0 ? 0xFFFFFFFFu - seed % 1500 : seed * 7919u);
        FaultPeer board(boardPath());
        AfComPort port;
        port.setObjectName("AfComPort1");
        port.setDeviceNames({{1, boardPath()}});
        port.setComNumber(1);
        BoardProtocol link(port);
        try {
            port.OpenPort();
        } catch (const platform::Exception& e) {
            return "the port did not open: " + e.message();
        }
        if (const QString why = awaitReady(link); !why.isEmpty()) return why;
        std::set<int> lateCounts;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const QString where = QString("step %1, %2: ").arg(i).arg(describe(s));
            switch (s.action) {
                case Step::Action::Inject:
                    board.inject(s.bytes);
                    break;
                case Step::Action::Unplug:
                    board.closeLine();
                    break;
                case Step::Action::WaitClosed:
                    if (!QTest::qWaitFor([&] { return !port.IsOpen(); }, 5000))
                        return where + "the port stays open with the device gone";
                    break;
                case Step::Action::TryOpen:
                    try {
                        port.OpenPort();
                        return where + "opened a device that is away";
                    } catch (const platform::EAfComPortError& e) {
                        if (e.message() != "Invalid port number (COM1) - AfComPort1 ")
                            return where + "raised \"" + e.message() + "\"";
                    }
                    if (port.IsOpen()) return where + "the port is open";
                    break;
                case Step::Action::Replug:
                    board.reopenLine();
                    try {
                        port.OpenPort();
                    } catch (const platform::Exception& e) {
                        return where + "the port did not open again: " + e.message();
                    }
                    if (!port.IsOpen()) return where + "the port is not open";
                    if (const QString why = awaitReady(link); !why.isEmpty()) return where + why;
                    break;
                case Step::Action::Command: {
                    const QString why = runCommand(s, board, port, link, lateCounts, tally);
                    if (!why.isEmpty()) return where + why;
                    break;
                }
            }
        }
        return QString();
    }

private slots:
    void cleanupTestCase() { platform::setTickSpeedForTests(1.0); }

    // The judge itself, on timelines written by hand: it must reject what the protocol forbids.
    void judgeFollowsTheProtocol_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<bool>("deviceThere");
        QTest::addColumn<bool>("raised");
        QTest::addColumn<int>("tookMs");
        QTest::addColumn<int>("writtenAtMs");  // when the board wrote 34 12 (4660), from the call
        QTest::addColumn<bool>("allowed");
        // The frame reaches the board half a millisecond after the call; the real clock.
        QTest::newRow("reply taken") << 0x1234 << true << true << false << 2 << 1 << true;
        QTest::newRow("reply in time missed") << 0 << true << true << false << 500 << 1 << false;
        QTest::newRow("stale value") << 0x1234 << true << true << false << 2 << -5 << false;
        QTest::newRow("stale bytes dropped") << 0 << true << true << false << 500 << -5 << true;
        QTest::newRow("late reply taken") << 0x1234 << true << true << false << 3 << 2 << true;
        QTest::newRow("reply past the limit") << 0 << true << true << false << 501 << 499 << true;
        QTest::newRow("no reply too soon") << 0 << true << true << false << 300 << -5 << false;
        QTest::newRow("value from nowhere") << 0x4321 << true << true << false << 2 << 1 << false;
        QTest::newRow("closed port, no error") << 0 << false << true << false << 0 << 1 << false;
        QTest::newRow("closed port, send error") << 0 << false << true << true << 0 << 1 << true;
        QTest::newRow("gone, send error") << 0 << true << false << true << 0 << 1 << true;
        QTest::newRow("gone, no reply") << 0 << true << false << false << 500 << 1 << true;
        QTest::newRow("there, send error") << 0 << true << true << true << 0 << 1 << false;
        QTest::newRow("never returns") << 0 << true << true << false << 2000 << -5 << false;
    }
    void judgeFollowsTheProtocol() {
        QFETCH(int, result);
        QFETCH(bool, portOpen);
        QFETCH(bool, deviceThere);
        QFETCH(bool, raised);
        QFETCH(int, tookMs);
        QFETCH(int, writtenAtMs);
        QFETCH(bool, allowed);
        const int64_t ms = 1'000'000, call = 1'000'000 * ms;
        Exchange x;
        x.callNs = call;
        x.returnNs = call + tookMs * ms;
        x.frameDoneNs = call + ms / 2;
        x.lineAtCall = deviceThere ? 1 : 0;
        x.lineKept = deviceThere;
        x.portOpenAtCall = portOpen;
        x.raised = raised;
        x.error = "Write data error [requested: 2, free: 0] - AfComPort1 ";
        x.result = result;
        const int64_t at = call + writtenAtMs * ms;
        const std::vector<Written> written{{at, at + 10, 1, QByteArray("\x34\x12", 2)}};
        const QString why = judge(x, written);
        QVERIFY2(why.isEmpty() == allowed, qPrintable(why.isEmpty() ? QString("allowed") : why));
    }

    void schedules_data() {
        QTest::addColumn<uint32_t>("firstSeed");
        QTest::addColumn<uint32_t>("seedCount");
        bool one = false;
        const uint32_t seed = qEnvironmentVariableIntValue("BJT_SEED", &one);
        if (one) {
            QTest::addRow("seed %u", seed) << seed << 1u;
            return;
        }
        for (uint32_t first = 1; first <= kSchedules; first += kSeedsPerRow)
            QTest::addRow("seeds %u-%u", first, first + kSeedsPerRow - 1) << first << kSeedsPerRow;
    }
    void schedules() {
        QFETCH(uint32_t, firstSeed);
        QFETCH(uint32_t, seedCount);
        Tally tally;
        QStringList failures;
        for (uint32_t seed = firstSeed; seed < firstSeed + seedCount; ++seed) {
            const QString why = runSchedule(seed, tally);
            if (why.isEmpty()) continue;
            failures << QString("seed %1 (replay with BJT_SEED=%1): %2").arg(seed).arg(why);
            qWarning().noquote() << failures.last();
        }
        platform::setTickSpeedForTests(1.0);
        qInfo(
            "%d commands, %d on a closed port, %d vanishing lines; late replies before the "
            "limit taken in time: %d of %d; late replies taken by a later command: %d",
            tally.commands, tally.closedPort, tally.vanished, tally.lateBeforeInTime,
            tally.lateBefore, tally.takenByALaterCommand);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(tally.commands, int(seedCount) * kCommandsPerSchedule);
    }
};

QTEST_GUILESS_MAIN(TestFaultSchedules)
#include "tst_fault_schedules.moc"
