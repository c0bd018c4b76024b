// The command protocol over a real pseudo-terminal: exact frames, replies, the reply wait,
// the Busy guard, and every failure path.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>

#include "link/board_protocol.h"
#include "platform/errors.h"
#include "platform/message_loop.h"
#include "platform/serial/afcomport.h"
#include "platform/tick_count.h"
#include "sim/pty_board.h"
#include "tests/support/cpu_time.h"
#include "tests/support/scripted_board.h"
#include "tests/support/test_folder.h"

using boardlink::BoardProtocol;

using platform::AfComPort;

// Runs the protocol object over a real port object and a pseudo-terminal, with a scripted board at
// the other end. A test opens the port, tells the board what to answer, issues commands and
// compares the result with the bytes the board received. Waits run on a tick count that the tests
// can set and speed up, and real clocks check how long a command took. Timers fired during a wait
// reach the protocol from inside its own event handling, which is how the Busy guard is tried.
class TestProtocol : public QObject {
    Q_OBJECT
    TestFolder dir;
    std::unique_ptr<ScriptedBoard> board;
    // Declared before link, which is built on a reference to this object and so must not outlive
    // it.
    std::unique_ptr<AfComPort> port;
    std::unique_ptr<BoardProtocol> link;

    // The one path shared by the board, the port's device names and the descriptors that some
    // tests open beside the port.
    QString boardPath() const { return dir.boardPath(); }

    // Relies on init() having tied COM1 to the board's path. OpenPort() reports a failure by
    // throwing, so the check after it covers an open that returns without a connection.
    void openPort() {
        port->setComNumber(1);
        port->OpenPort();
        QVERIFY(port->IsOpen());
    }

private slots:
    void init() {
        board = std::make_unique<ScriptedBoard>(boardPath());
        port = std::make_unique<AfComPort>();
        // The error texts end in the object's name, so the messages compared below depend on this
        // one.
        port->setObjectName("AfComPort1");
        port->setDeviceNames({{1, boardPath()}});
        link = std::make_unique<BoardProtocol>(*port);
        // Gives every test the same starting count. Without it a test would begin wherever an
        // earlier one had left the count.
        platform::setTickCountForTests(1000);
    }
    // Taken down from the user to the used: the protocol holds the port, and the port holds the
    // board's device.
    void cleanup() {
        link.reset();
        port.reset();
        board.reset();
    }

    // A frame is a command letter followed by its arguments. Pins, modes and digital levels go out
    // as 0x30 plus the number in one byte: 13 becomes 0x3d, and 255 gives 0x12f, cut to 0x2f. The
    // value of WrAna goes out raw, so 255 is 0xff. Writes return nothing, which the result column
    // shows as -1.
    void frames_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        // The low byte comes first: 0x34 + 0x02 * 256 = 52 + 512 = 564.
        QTest::newRow("RdAna(0)") << "A0" << QByteArray("\x41\x30", 2) << QByteArray("\x34\x02", 2)
                                  << 564;
        QTest::newRow("RdAna full")
            << "A3" << QByteArray("\x41\x33", 2) << QByteArray("\xff\xff", 2) << 65535;
        // The length is passed because the array would otherwise end at the first zero byte.
        QTest::newRow("RdAna zero bytes")
            << "A1" << QByteArray("\x41\x31", 2) << QByteArray("\x00\x00", 2) << 0;
        QTest::newRow("RdAna 255 as /")
            << "A255" << QByteArray("\x41\x2f", 2) << QByteArray("\x01\x00", 2) << 1;
        QTest::newRow("WrAna(3,0)")
            << "U3,0" << QByteArray("\x55\x33\x00", 3) << QByteArray("K") << -1;
        QTest::newRow("WrAna(5,255)")
            << "U5,255" << QByteArray("\x55\x35\xff", 3) << QByteArray("K") << -1;
        QTest::newRow("SetMode(13,2)")
            << "P13,2" << QByteArray("\x50\x3d\x32", 3) << QByteArray("K") << -1;
        QTest::newRow("SetMode(3,255)")
            << "P3,255" << QByteArray("\x50\x33\x2f", 3) << QByteArray("K") << -1;
        QTest::newRow("RdDig(2) 1") << "I2" << QByteArray("\x49\x32", 2) << QByteArray("1") << 1;
        QTest::newRow("RdDig(2) 0") << "I2" << QByteArray("\x49\x32", 2) << QByteArray("0") << 0;
        // Just the character "1" reads as true. The byte 0x01 is a reply like any other, but it
        // reads as false.
        QTest::newRow("RdDig other byte")
            << "I2" << QByteArray("\x49\x32", 2) << QByteArray("\x01") << 0;
        QTest::newRow("WrDig(7,1)")
            << "O7,1" << QByteArray("\x4f\x37\x31", 3) << QByteArray("K") << -1;
        QTest::newRow("WrDig(10,0)")
            << "O10,0" << QByteArray("\x4f\x3a\x30", 3) << QByteArray("K") << -1;
    }
    // Turns text such as "U3,0" into a call: the letter picks the method and the numbers after it
    // are the arguments.
    void frames() {
        QFETCH(QString, command);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        openPort();
        board->setResponder([reply](const QByteArray&) { return reply; });
        const QStringList args = command.mid(1).split(',');
        const auto a = static_cast<uint8_t>(args.value(0).toInt());
        // A command with one argument has no second part. value(1) is then an empty string and b
        // becomes 0, which those commands do not use.
        const auto b = static_cast<uint8_t>(args.value(1).toInt());
        // Stays -1 for the writes, matching their rows.
        int got = -1;
        QElapsedTimer clock;
        clock.start();
        switch (command[0].toLatin1()) {
            case 'A':
                got = link->RdAna(a);
                QCOMPARE(link->LastReadReplied(), reply.size() >= 2);
                break;
            case 'U':
                link->WrAna(a, b);
                break;
            case 'P':
                link->SetMode(a, b);
                break;
            case 'I':
                got = link->RdDig(a) ? 1 : 0;
                break;
            case 'O':
                link->WrDig(a, b);
                break;
        }
        QCOMPARE(got, result);
        // An unanswered command takes at least 500 ms, so anything under 400 shows that the reply
        // ended the wait.
        QVERIFY2(clock.elapsed() < 400, "an answered command waited for the time limit");
        QCOMPARE(board->received(), sent);
        QVERIFY(!link->Busy());
    }

    // At the program's end both drive outputs go to 0, in 100 ms of real time at most, even
    // once the loop is ending and whatever the tick count: any reply byte answers a write, and
    // a board that answers neither still gets both.
    void driveOffAtExit_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ending");
        QTest::addColumn<QByteArray>("sent");
        // The frames of WrAna(3, 0) and WrAna(5, 0) one after the other. The length is given
        // because both end in a zero byte.
        const QByteArray both("\x55\x33\x00\x55\x35\x00", 6);
        QTest::newRow("answered") << QByteArray("K") << false << both;
        QTest::newRow("answered while ending") << QByteArray("K") << true << both;
        // Bytes of an interrupted read still on their way do not keep the second write back.
        QTest::newRow("late bytes first") << QByteArray("\x34KR", 3) << false << both;
        QTest::newRow("another byte answers") << QByteArray("X") << false << both;
        QTest::newRow("a zero byte answers") << QByteArray(1, '\0') << false << both;
        QTest::newRow("silent") << QByteArray() << false << both;
        QTest::newRow("silent while ending") << QByteArray() << true << both;
    }
    // Times the call itself and then looks at what reached the board. The wanted bytes are the
    // same in every row, and the rows differ in how the board answers and in whether the message
    // loop is already ending.
    void driveOffAtExit() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ending);
        QFETCH(QByteArray, sent);
        openPort();
        QTest::qWait(100);  // the ready byte has come and stays unread
        board->setResponder([reply](const QByteArray&) { return reply; });
        qint64 took = -1;
        auto run = [&] {
            QElapsedTimer clock;
            clock.start();
            link->driveOffAtExit();
            took = clock.elapsed();
        };
        if (ending) {
            // Queued so that it runs inside runMessageLoop(), the place where the ending state can
            // be set while the loop is still on the stack.
            QTimer::singleShot(0, [&] {
                platform::endMessageLoop(0);
                // Had this frame gone out, its bytes 0x55 0x33 0x07 would stand in front of the
                // expected six.
                link->WrAna(3, 7);  // refused once ending, as every command
                run();
            });
            QCOMPARE(platform::runMessageLoop(), 0);
        } else {
            run();
        }
        qDebug("driving off took %lld ms", took);
        QVERIFY(!link->Busy());
        // Retries because the call can return before the board has taken in the last frame, above
        // all when no answer was waited for to the end.
        QTRY_COMPARE(board->received(), sent);
        if (reply.isEmpty()) {
            // With no answer the budget is used up. The upper bound lies below the 500 ms that a
            // single ordinary command would wait, so the usual limit cannot have been applied even
            // once.
            QVERIFY(took >= BoardProtocol::kDriveOffBudgetMs);
            QVERIFY2(took < 400, "the board's silence cost more than the budget");
        }
    }

    // Sends all 256 values out as data and brings all 256 back as replies, so a line setting that
    // swallows or rewrites some byte shows up here.
    void everyByteValuePassesBothWays() {
        openPort();
        board->setResponder([](const QByteArray& f) {
            // Repeats the pin byte of a read twice, so the test can work out the result from the
            // pin alone.
            return f[0] == 'A' ? QByteArray(2, f[1]) : QByteArray("K");
        });
        QByteArray expected;
        for (int v = 0; v < 256; ++v) {
            link->WrAna(3, static_cast<uint8_t>(v));
            expected += QByteArray("\x55\x33", 2) + char(v);
        }
        QCOMPARE(board->received(), expected);
        for (int c = 0; c < 256; ++c) {
            // The pin byte wraps at 256: c = 0 gives 0x30 and a result of 48 + 48 * 256 = 12336,
            // while c = 208 gives 0x100, cut to 0, and a result of 0.
            const uint8_t digit = static_cast<uint8_t>(0x30 + c);
            QCOMPARE(int(link->RdAna(static_cast<uint8_t>(c))), digit | digit << 8);
        }
    }

    // Reads the settings through a second descriptor while the port is open. They belong to the
    // terminal and not to one opening, so this shows what the port has set.
    void lineSettings() {
        openPort();
        const int fd =
            ::open(boardPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios t;
        QCOMPARE(tcgetattr(fd, &t), 0);
        ::close(fd);
        QCOMPARE(cfgetospeed(&t), speed_t(B115200));
        QCOMPARE(cfgetispeed(&t), speed_t(B115200));
        QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
        QVERIFY(!(t.c_cflag & PARENB));
        QVERIFY(!(t.c_cflag & CSTOPB));
        QVERIFY(!(t.c_cflag & CRTSCTS));
        // IXON and IXOFF would take the bytes 0x11 and 0x13 for flow control, ICRNL and INLCR
        // would swap line ends, and ISTRIP would clear the top bit.
        QVERIFY(!(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP)));
        // ICANON would hold input back until a line end, ECHO would send the board's replies back
        // to it, and ISIG would turn bytes such as 0x03 into signals.
        QVERIFY(!(t.c_lflag & (ICANON | ECHO | ISIG)));
        QVERIFY(!(t.c_oflag & OPOST));
    }

    void silentBoard_data() {
        QTest::addColumn<quint32>("tickStart");
        QTest::newRow("ordinary") << quint32(1000);
        // Starts 251 ticks before the 32-bit count returns to 0, so the wrap falls near the middle
        // of the first command's 500 ms wait.
        QTest::newRow("tick count wraps during the wait") << quint32(0xFFFFFFFFu - 250);
    }
    // The board has no responder here, so the three commands each run to the time limit. Reads
    // then give 0 or false, a write just returns, and Busy() is clear again after each.
    void silentBoard() {
        QFETCH(quint32, tickStart);
        openPort();
        // Set after the port is open, so the time spent opening does not use up the ticks left
        // before the wrap.
        platform::setTickCountForTests(tickStart);
        const double cpuBefore = cpuSeconds();
        for (int command = 0; command < 3; ++command) {
            QElapsedTimer clock;
            clock.start();
            if (command == 0) {
                QCOMPARE(int(link->RdAna(0)), 0);
                QVERIFY(!link->LastReadReplied());
            }
            if (command == 1) QCOMPARE(link->RdDig(4), false);
            if (command == 2) link->WrAna(3, 9);
            QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!link->Busy());
        }
        // The three waits take at least 1.5 s together, so 0.3 s of processor time leaves room for
        // handling events but not for a loop that keeps polling.
        QVERIFY2(cpuSeconds() - cpuBefore < 0.3, "the wait burns a core");
    }

    // A read needs both bytes. One byte alone ends in the time limit with 0, and that byte must
    // not become the low half of the next result.
    void shortReplyIsDiscardedByTheNextCommand() {
        openPort();
        int calls = 0;
        board->setResponder([&calls](const QByteArray&) {
            return ++calls == 1 ? QByteArray("\x07", 1) : QByteArray("\x34\x02", 2);
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(int(link->RdAna(0)), 0);
        QVERIFY(!link->LastReadReplied());
        QVERIFY(clock.elapsed() >= 500);
        QCOMPARE(int(link->RdAna(0)), 564);  // not 0x07 + 0x34 * 256
        QVERIFY(link->LastReadReplied());
    }

    // The first read takes 0x01 0x00 and leaves three bytes over. Without the discard at the start
    // of the second read, it would find 0x99 0x98 and give 153 + 152 * 256 = 39065.
    void extraBytesStayUntilTheNextDiscard() {
        openPort();
        board->setResponder(
            [](const QByteArray&) { return QByteArray("\x01\x00\x99\x98\x97", 5); });
        QCOMPARE(int(link->RdAna(0)), 1);
        QCOMPARE(int(link->RdAna(0)), 1);
    }

    void replyInByTheDeadlineCountsEvenUnhandled() {
        openPort();
        board->setResponder([](const QByteArray&) { return QByteArray("\x34\x02", 2); });
        // Sent through the port and not through link, because RdAna() would go straight into its
        // own wait.
        port->SendText("A0");
        // msleep() blocks without running events, so the port object cannot collect the bytes
        // meanwhile. The next check confirms that.
        QThread::msleep(100);  // the reply waits in the device; no event has taken it in
        QCOMPARE(port->ReceivedCount(), 0);
        platform::setTickSpeedForTests(1e9);  // the time limit passes before the first look
        const bool got = link->WaitSerResp(2);
        // The speed is shared by the whole program, so it goes back to normal before the check: a
        // failing QVERIFY leaves the test at once and would pass the fast clock on to the tests
        // after it.
        platform::setTickSpeedForTests(1.0);
        QVERIFY(got);
    }

    void lateReplyCountsForTheNextCommand() {
        openPort();
        int calls = 0;
        board->setResponder([&calls](const QByteArray&) {
            return ++calls == 1 ? QByteArray("\x11\x00", 2) : QByteArray("\x22\x00", 2);
        });
        // Longer than the 500 ms limit. The first read gives up with 0, and its reply comes about
        // 200 ms into the second read's wait, ahead of the second reply.
        board->setDelayMs(700);
        QCOMPARE(int(link->RdAna(0)), 0);
        // The first reply arrives after the second command's discard: it is taken as its reply.
        QCOMPARE(int(link->RdAna(0)), 0x11);
    }

    // The wait handles events, so a timer or a click can issue a command in the middle of another.
    // Such a command must return at once with 0 or false, send nothing and leave the outer read to
    // finish with its own reply.
    void commandWhileBusyDoesNothing() {
        openPort();
        board->setResponder([](const QByteArray& f) {
            return f[0] == 'A' ? QByteArray("\x05\x00", 2) : QByteArray("1");
        });
        board->setDelayMs(300);
        // All five commands, issued by a handler run inside a real reply wait.
        bool ran = false, busyInside = false;
        int read = -1, digital = -1;
        qint64 took = -1;
        // At 50 ms the outer read is still waiting, as the board holds its reply back for 300 ms.
        QTimer::singleShot(50, [&] {
            ran = true;
            busyInside = link->Busy();
            QElapsedTimer clock;
            clock.start();
            read = link->RdAna(1);
            digital = link->RdDig(1) ? 1 : 0;
            link->WrAna(3, 1);
            link->SetMode(3, 1);
            link->WrDig(3, 1);
            took = clock.elapsed();
            // Looks again after the five refusals: a refused command must not clear the flag that
            // belongs to the outer one.
            busyInside = busyInside && link->Busy();
        });
        QCOMPARE(int(link->RdAna(0)), 5);
        QVERIFY(ran);
        QVERIFY(busyInside);
        QCOMPARE(read, 0);
        QCOMPARE(digital, 0);
        QVERIFY2(took < 100, qPrintable(QString::number(took)));
        QVERIFY(!link->Busy());
        // Leaves time for bytes that might have been queued and not refused.
        QTest::qWait(50);
        // Nothing of the refused commands went out, then or later.
        QCOMPARE(board->received(), QByteArray("A0"));
    }

    // Checks by frames and not by bytes: the board must have seen one command in all, although a
    // read and a write were tried inside the wait. Starting nested at -1 shows that the inner read
    // really ran and returned 0.
    void nestedCommandIsRefused() {
        openPort();
        board->setResponder([](const QByteArray& f) {
            return f[0] == 'A' ? QByteArray("\x05\x00", 2) : QByteArray("K");
        });
        board->setDelayMs(200);
        int nested = -1;
        bool nestedSawBusy = false;
        QTimer::singleShot(50, [&] {
            nestedSawBusy = link->Busy();
            nested = link->RdAna(2);
            link->WrAna(5, 77);
        });
        QCOMPARE(int(link->RdAna(0)), 5);
        QVERIFY(nestedSawBusy);
        QCOMPARE(nested, 0);
        QCOMPARE(board->frames(), QList<QByteArray>{QByteArray("A0")});
    }

    // The requested figure is the length of the frame: two bytes for the reads, which send a
    // letter and a pin, and three for the commands that add a value.
    void closedPortRaisesTheSendError_data() {
        QTest::addColumn<char>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("A") << 'A' << "Write data error [requested: 2, free: 0] - AfComPort1 ";
        QTest::newRow("I") << 'I' << "Write data error [requested: 2, free: 0] - AfComPort1 ";
        QTest::newRow("U") << 'U' << "Write data error [requested: 3, free: 0] - AfComPort1 ";
        QTest::newRow("P") << 'P' << "Write data error [requested: 3, free: 0] - AfComPort1 ";
        QTest::newRow("O") << 'O' << "Write data error [requested: 3, free: 0] - AfComPort1 ";
    }
    // The error leaves the command by exception, so this also checks that Busy() is cleared on
    // that way out. A flag left set would make each later command return without doing anything.
    void closedPortRaisesTheSendError() {
        QFETCH(char, command);
        QFETCH(QString, message);
        auto run = [&] {
            switch (command) {
                case 'A':
                    return int(link->RdAna(0));
                case 'I':
                    return int(link->RdDig(0));
                case 'U':
                    link->WrAna(3, 0);
                    break;
                case 'P':
                    link->SetMode(3, 0);
                    break;
                case 'O':
                    link->WrDig(3, 0);
                    break;
            }
            return 0;
        };
        try {
            run();
            QFAIL("no error on a closed port");
        } catch (const platform::EAfComPortError& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!link->Busy());
        // Once the port is open the next command works without a restart.
        board->setResponder([](const QByteArray& f) {
            return f[0] == 'A' ? QByteArray("\x09\x00", 2) : QByteArray("1");
        });
        openPort();
        // The same call after opening: the read gives 0x09 + 0 * 256 = 9, RdDig sees "1", and the
        // writes come back with the 0 of the lambda.
        QCOMPARE(run(), command == 'A' ? 9 : command == 'I' ? 1 : 0);
        QVERIFY(!board->received().isEmpty());
    }

    // Three ways to fail: no number chosen, a number whose device is absent, and a device that is
    // already held. The last two differ in their text, so a user can tell a missing port from a
    // busy one.
    void openErrors() {
        port->setComNumber(0);
        QVERIFY_THROWS_EXCEPTION(platform::EAfComPortError, port->OpenPort());
        try {
            port->setComNumber(7);  // COM7 is /dev/ttyACM6, absent here
            port->OpenPort();
            QFAIL("opened an absent port");
        } catch (const platform::EAfComPortError& e) {
            QCOMPARE(e.message(), QString("Invalid port number (COM7) - AfComPort1 "));
        }
        // A port that this program already holds cannot be opened a second time.
        openPort();
        // Has the same name and device as the first port, so the lock is all that can stop it. The
        // refusal must leave the first port open.
        AfComPort second;
        second.setObjectName("AfComPort1");
        second.setDeviceNames({{1, boardPath()}});
        second.setComNumber(1);
        try {
            second.OpenPort();
            QFAIL("opened a port held by another holder");
        } catch (const platform::EAfComPortError& e) {
            QCOMPARE(e.message(), QString("Can't open device COM1 - AfComPort1 "));
        }
        QVERIFY(!second.IsOpen());
        QVERIFY(port->IsOpen());
    }

    // While the port is open, a program that asks for the device's lock, as flock(1) and the
    // loaders do, is refused it; once closed, the device is free for it.
    void anOpenPortHoldsTheDeviceLock() {
        openPort();
        // Opening the device a second time works, because the lock is advisory: it refuses other
        // locks, not other openings.
        const int other =
            ::open(boardPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        const int whileOpen = ::flock(other, LOCK_EX | LOCK_NB);
        // Saved at once, since the calls that follow may overwrite errno.
        const int why = errno;
        port->ClosePort();
        const int afterClose = ::flock(other, LOCK_EX | LOCK_NB);
        ::close(other);
        // The checks come after the descriptor is closed, so a failing one does not leave it open.
        QCOMPARE(whileOpen, -1);
        QCOMPARE(why, EWOULDBLOCK);
        QCOMPARE(afterClose, 0);
    }

    // Giving an open port a new number closes it and opens the new device at once. When that fails
    // the error is thrown, the old connection is gone and the new number stays.
    void comNumberMovesAnOpenPort() {
        openPort();
        port->setComNumber(1);  // the same number: nothing happens
        QVERIFY(port->IsOpen());
        QVERIFY_THROWS_EXCEPTION(platform::EAfComPortError, port->setComNumber(6));
        QVERIFY(!port->IsOpen());
        QCOMPARE(int(port->ComNumber()), 6);
    }

    // The device vanishing while open: the port closes at the first line error, nothing spins,
    // the next command raises the send error, and the port opens again once the device is back.
    void deviceVanishes() {
        // The scripted board leaves first, because the simulated one takes over the same path.
        // Unlike the scripted board, it can drop its line and bring it back.
        board.reset();
        bjtsim::PtyBoardOptions options;
        options.linkPath = boardPath().toStdString();
        bjtsim::PtyBoard sim(options);
        openPort();
        // The simulated board's reading lies in the range 0 to 1023.
        QVERIFY(link->RdAna(0) <= 1023);
        sim.closeLine();
        const double cpuBefore = cpuSeconds();
        // No command is sent here. The port has to notice the loss by itself while the event loop
        // runs.
        QTRY_VERIFY_WITH_TIMEOUT(!port->IsOpen(), 3000);
        QTest::qWait(1000);
        // Covers the closing and one more second of idling. A notifier left on a dead descriptor
        // would fire without pause and use far more than 0.3 s.
        QVERIFY2(cpuSeconds() - cpuBefore < 0.3, "a vanished device keeps the loop busy");
        QVERIFY_THROWS_EXCEPTION(platform::EAfComPortError, link->RdAna(0));
        QVERIFY(!link->Busy());
        sim.reopenLine();
        // The port kept its number, so opening it again needs no new setComNumber().
        port->OpenPort();
        QVERIFY(port->IsOpen());
        QElapsedTimer clock;
        clock.start();
        link->WrAna(3, 128);
        QVERIFY(clock.elapsed() < 400);
        QTRY_COMPARE(sim.duty(3), 128);
    }

    // Here the loss comes in the middle of a command. The read returns 0 as it does without a
    // reply, and does not throw: the send error is for a command issued once the port is closed.
    void vanishingDuringAWaitEndsTheWait() {
        board.reset();
        bjtsim::PtyBoardOptions options;
        options.linkPath = boardPath().toStdString();
        bjtsim::PtyBoard sim(options);
        // Keeps the read waiting, so that it has not ended when the line closes at 100 ms.
        sim.setFault(bjtsim::Fault::Silent);
        openPort();
        QTimer::singleShot(100, [&] { sim.closeLine(); });
        QCOMPARE(int(link->RdAna(0)), 0);
        QVERIFY(!link->Busy());
        QVERIFY(!port->IsOpen());
    }
};

// Needs the event loop and timers but no widgets, so a core application is enough and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
