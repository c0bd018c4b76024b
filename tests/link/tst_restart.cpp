// A board that restarts when its port is opened, as an Uno or a Nano does on the rise of DTR:
// it is deaf and silent while its bootloader runs, then says it is ready. The link sends
// nothing before that, a board that never says so costs the ready wait once per opening, and
// a restarted board is given back the duties the program shows.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QtTest>

#include "link/board_restart.h"
#include "platform/tick_count.h"
#include "pty/raw_pty.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"

using boardlink::BoardProtocol;
using boardlink::BoardRestart;

namespace {

constexpr double kFast = 20.0;  // program ticks per real ms, and circuit time per real time
// Two sweeps compared cell by cell: the circuit four times faster than the program's clock,
// so that its filters have settled at every point even when the host holds a thread back.
constexpr double kSweepTicks = 5.0, kSweepCircuit = 20.0;
constexpr double kVoltsPerCount = 5.0 / 1023;

// A line whose far end never says a word.
class MuteBoard {
public:
    explicit MuteBoard(const QString& linkPath) : link_(linkPath.toStdString()) {
        pty_ = pty::openRawPty();
        pty::linkAtomically(pty_.slavePath, link_);
    }
    ~MuteBoard() {
        pty::unlinkIfPointsTo(link_, pty_.slavePath);
        pty::closeRawPty(pty_);
    }

private:
    std::string link_;
    pty::RawPty pty_;
};

// The link alone, without its window, on COM1 at the given path; not yet open.
struct BoardOnCom1 {
    explicit BoardOnCom1(const QString& path) {
        port.setObjectName("AfComPort1");
        port.setDeviceNames({{1, path}});
        port.setComNumber(1);
    }
    platform::AfComPort port;
    BoardProtocol link{port};
};

double countsOf(const QLabel* readout) { return readout->text().toDouble() / kVoltsPerCount; }

// How often the board received the frame "U", pin, duty.
int writesOf(const bjtsim::PtyBoard& board, int pin, int duty) {
    const std::string frame{'U', char('0' + pin), char(duty)};
    int n = 0;
    for (const std::string& f : board.frames()) n += f == frame;
    return n;
}

}  // namespace

class TestRestart : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;

    // A board that restarts on each opening, deaf for resetMs of its own time.
    void startBoard(int resetMs, double speed, double circuitSpeed = 0) {
        platform::setTickSpeedForTests(speed);
        app = std::make_unique<AppFixture>();
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = circuitSpeed > 0 ? circuitSpeed : speed;
        options.circuit.noise = false;
        options.resetOnOpenMs = resetMs;
        board = std::make_unique<bjtsim::PtyBoard>(options);
    }
    // "Connesso" set as asked and "OK" clicked, as the user does it.
    void connectByHand(bool connected) {
        FormArduSerCom->CheckBoxConnesso->setChecked(connected);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(FormArduSerCom->AfComPort1->IsOpen(), connected);
    }
    // The six readouts of the next completed block, in counts (currents as their drop).
    QList<double> nextBlock() {
        for (QLabel* r : {Form1->VU, Form1->Vce, Form1->Ic, Form1->VI, Form1->VBE, Form1->IB})
            r->clear();
        if (!QTest::qWaitFor([] { return !Form1->IB->text().isEmpty(); }, 20000)) return {};
        return {countsOf(Form1->VU), countsOf(Form1->Vce), countsOf(Form1->VI),
                countsOf(Form1->VBE)};
    }

private slots:
    void cleanup() {
        app.reset();
        board.reset();
        platform::setTickSpeedForTests(1.0);
        ResultTable = {};
    }

    // The first command after an opening waits until the board is ready, and the board hears
    // nothing while it restarts.
    void firstCommandWaitsForTheRestartedBoard() {
        startBoard(400, 1.0);
        BoardOnCom1 com1(app->boardPath());
        platform::AfComPort& port = com1.port;
        BoardProtocol& link = com1.link;
        port.OpenPort();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(int(link.RdAna(5)), 1023);  // channel 5 is tied to 5 V
        QVERIFY2(clock.elapsed() >= 380, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(board->frames().size(), size_t(1));
        QVERIFY(!link.Busy());
        // Once ready, the board answers at once again.
        clock.restart();
        QCOMPARE(int(link.RdAna(5)), 1023);
        QVERIFY(clock.elapsed() < 400);
    }

    // A ready byte that nobody read before the port was closed is gone at the next opening,
    // as a real port's buffers are: taken for the new board's, it would let the first command
    // go early and the new ready byte pass for its reply. Here another descriptor holds the
    // line long enough to be told, as a look at the device can. For each board of the tests.
    void aReadyByteLeftUnreadServesNoLaterOpening_data() {
        QTest::addColumn<bool>("scripted");
        QTest::newRow("simulated board") << false;
        QTest::newRow("scripted board") << true;
    }
    void aReadyByteLeftUnreadServesNoLaterOpening() {
        QFETCH(bool, scripted);
        startBoard(0, 1.0);
        std::unique_ptr<ScriptedBoard> fake;
        if (scripted) {
            board.reset();
            fake = std::make_unique<ScriptedBoard>(app->boardPath());
            fake->setResponder([](const QByteArray&) { return QByteArray("\xff\x03", 2); });
        }
        const auto holders = [&] { return scripted ? fake->holders() : board->holders(); };
        const int look = ::open(QFile::encodeName(app->boardPath()), O_RDWR | O_NOCTTY);
        QVERIFY(look >= 0);
        int unread = 0;
        QTRY_VERIFY_WITH_TIMEOUT(::ioctl(look, FIONREAD, &unread) == 0 && unread > 0, 10000);
        ::close(look);
        // A real port's buffers are gone when close() returns; a fake board drops them when its
        // thread sees the close, which on a loaded machine may come after the next opening.
        QTRY_COMPARE_WITH_TIMEOUT(holders(), 0, 10000);
        BoardOnCom1 com1(app->boardPath());
        platform::AfComPort& port = com1.port;
        BoardProtocol& link = com1.link;
        port.OpenPort();
        QCOMPARE(int(link.RdAna(5)), 1023);
        QCOMPARE(int(link.RdAna(5)), 1023);
    }

    // A board that never says it is ready costs the ready wait once per opening, and then
    // each command its own reply limit, no more.
    void aMuteBoardCostsTheReadyWaitOncePerOpening() {
        platform::setTickSpeedForTests(10.0);
        app = std::make_unique<AppFixture>();
        MuteBoard mute(app->boardPath());
        BoardOnCom1 com1(app->boardPath());
        platform::AfComPort& port = com1.port;
        BoardProtocol& link = com1.link;
        for (int opening = 0; opening < 2; ++opening) {
            port.OpenPort();
            uint32_t start = platform::GetTickCount();
            QCOMPARE(int(link.RdAna(0)), 0);
            const uint32_t first = platform::GetTickCount() - start;
            start = platform::GetTickCount();
            QCOMPARE(int(link.RdAna(0)), 0);
            const uint32_t second = platform::GetTickCount() - start;
            const uint32_t full = BoardRestart::kReadyTimeoutMs + BoardProtocol::kReplyTimeoutMs;
            QVERIFY2(first >= full && first < full + 3000, qPrintable(QString::number(first)));
            QVERIFY2(second >= BoardProtocol::kReplyTimeoutMs && second < 2000,
                     qPrintable(QString::number(second)));
            port.ClosePort();
        }
    }

    // Start-up restores the port (the board restarts) but sends no byte before the user acts.
    void startUpSendsNothing() {
        startBoard(300, 1.0);
        app->writeConnectedIni();
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QTest::qWait(1000);
        QVERIFY(board->received().empty());
    }

    // After a reconnect the restarted board drives the sliders' duties again, without any
    // further command.
    void reconnectGivesTheBoardTheSlidersBack() {
        startBoard(1500, kFast);
        app->writeConnectedIni();
        app->createWindows();
        Form1->TrackBar1->setPosition(128);
        Form1->TrackBar2->setPosition(128);
        QCOMPARE(board->duty(3), 128);
        QCOMPARE(board->duty(5), 128);
        connectByHand(false);
        connectByHand(true);
        QTRY_COMPARE(board->duty(3), 0);  // the opening restarted it
        QTRY_COMPARE_WITH_TIMEOUT(board->duty(3), 128, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(board->duty(5), 128, 5000);
        QCOMPARE(writesOf(*board, 3, 128), 2);
        QCOMPARE(writesOf(*board, 5, 128), 2);
    }

    // "Connesso", "OK" and "Analisi 1" at once give the table of a sweep started long after
    // connecting.
    void analisi1AtOnceMatchesALaterOne() {
        ResultTableType later;
        {
            startBoard(1500, kSweepTicks, kSweepCircuit);
            app->writeIni("[ArduSerCom]\nComPort=1\nOpened=0\n");
            app->createWindows();
            connectByHand(true);
            Form1->Ritardo(5000);
            QTest::mouseClick(Form1->Button3, Qt::LeftButton);
            QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
            later = ResultTable;
            cleanup();
        }
        startBoard(1500, kSweepTicks, kSweepCircuit);
        app->writeIni("[ArduSerCom]\nComPort=1\nOpened=0\n");
        app->createWindows();
        connectByHand(true);
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(Form2->Memo1->toPlainText().split('\n').size(), 51);
        QStringList differ;
        for (int row = 0; row < kResultRows; ++row)
            for (int p = 0; p < 8; ++p) {
                const double dv = std::abs(ResultTable[row][2 * p] - later[row][2 * p]);
                const double di = std::abs(ResultTable[row][2 * p + 1] - later[row][2 * p + 1]);
                // Two counts, of a voltage and of the drop across the resistor of a current.
                const double drop = di * (row == 0 ? 56000 : 330) / 1000;
                if (dv > 2 * kVoltsPerCount || drop > 2 * kVoltsPerCount)
                    differ << QString("base step %1 row %2: %3 %4, later %5 %6")
                                  .arg(p)
                                  .arg(row)
                                  .arg(ResultTable[row][2 * p])
                                  .arg(ResultTable[row][2 * p + 1])
                                  .arg(later[row][2 * p])
                                  .arg(later[row][2 * p + 1]);
            }
        // A loaded host can hold the program back past a reply limit (100 ms of real time
        // on this clock) now and then, which costs that point one reading in either run; a
        // lost first base step would make every cell of the first curve differ.
        if (!differ.isEmpty()) qInfo("%s", qPrintable(differ.join('\n')));
        QVERIFY2(differ.size() <= 4, qPrintable(differ.join('\n')));
    }

    // "On" ticked at once after a reconnect: the first block is the board's settled reading
    // of the sliders, not one averaged with the zeros of a board that was not listening.
    void onAtOnceShowsNoZeroLadenFirstBlock() {
        startBoard(1500, 1.0);  // deaf for far longer than the sampling timer's first ticks
        app->writeConnectedIni();
        app->createWindows();
        Form1->TrackBar1->setPosition(200);
        Form1->TrackBar2->setPosition(60);
        connectByHand(false);
        connectByHand(true);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        const QList<double> first = nextBlock();
        const QList<double> settled = nextBlock();
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(first.size(), 4);
        QCOMPARE(settled.size(), 4);
        QVERIFY(settled[0] > 500);  // VU: the drive is on
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(first[i] - settled[i]) <= 2,
                     qPrintable(QString("value %1: first block %2, settled %3")
                                    .arg(i)
                                    .arg(first[i])
                                    .arg(settled[i])));
    }
};

QTEST_MAIN(TestRestart)
#include "tst_restart.moc"
