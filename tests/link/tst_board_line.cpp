// The board link window's line: a board that neither says it is ready nor answers is named,
// with "Carica firmware" offered, and the line goes at its first answer; an unplugged board is
// named, waited for without opening anything, opened again once when it comes back, and given
// its duties back. On the fast test clock, so that the ready wait and the reply waits are short.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <memory>

#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/opening_count.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

namespace {

constexpr double kFast = 20.0;  // program ticks per real millisecond

using Line = boardlink::BoardWatch::Line;

// A board with our firmware's replies: a count for "A", 'K' for the writes.
QByteArray firmwareReply(const QByteArray& frame) {
    return frame[0] == 'A' ? wire::count(512) : QByteArray("K");
}

QByteArray silent(const QByteArray&) { return QByteArray(); }

QString readouts() {
    QStringList texts;
    for (QLabel* l : {FormArduSerCom->Label1, FormArduSerCom->Label2, FormArduSerCom->Label3,
                      FormArduSerCom->Label4, FormArduSerCom->Label5, FormArduSerCom->Label6})
        texts << l->text();
    return texts.join(' ');
}

bool lineShows(const QString& words) {
    return FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom) &&
           FormArduSerCom->boardLine->text().contains(words);
}

}  // namespace

class TestBoardLine : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

    // "Read ADC" on the page "Test", as the user clicks it.
    void readAdc() {
        FormArduSerCom->PageControl1->setCurrentIndex(1);
        QTest::mouseClick(FormArduSerCom->Button1, Qt::LeftButton);
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        platform::setTickSpeedForTests(kFast);
        app->writeConnectedIni();
    }
    void cleanup() { app.reset(); }

    void notAnswering_data() {
        QTest::addColumn<QString>("ready");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("thenMissesOne");  // a later reply of the board does not come
        QTest::newRow("no ready byte, no reply") << "" << false << true << false;
        QTest::newRow("no ready byte, replies") << "" << true << false << false;
        QTest::newRow("ready byte, no reply") << "R" << false << false << false;
        QTest::newRow("ready byte, replies") << "R" << true << false << false;
        // A bootloader's noise is no ready byte.
        QTest::newRow("other bytes, no reply") << "\x14\x10" << false << true << false;
        // Nor does it hide one: the line's noise at the opening, then the firmware's "R".
        QTest::newRow("a stray byte before the ready byte, no reply")
            << "\x14R" << false << false << false;
        // A board that has answered is ours, whatever it misses later.
        QTest::newRow("no ready byte, replies, then misses one") << "" << true << false << true;
    }
    void notAnswering() {
        QFETCH(QString, ready);
        QFETCH(bool, answers);
        QFETCH(bool, named);
        QFETCH(bool, thenMissesOne);
        ScriptedBoard board(app->boardPath(), ready.toStdString());
        board.setResponder(answers ? ScriptedBoard::Responder(firmwareReply) : silent);
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        FormArduSerCom->Show();
        // Nothing is said before a command has gone out, whatever the board said.
        QTest::qWait(300);
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::None);
        QVERIFY(!FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
        const QSize pages = FormArduSerCom->PageControl1->size();

        readAdc();
        QCOMPARE(board.frames().size(), 6);
        // The reads give what they gave before: 0 without a reply.
        QCOMPARE(readouts(), answers ? QString("512 512 512 512 512 512") : QString("0 0 0 0 0 0"));
        QCOMPARE(FormArduSerCom->LastReadReplied(), answers);
        QCOMPARE(FormArduSerCom->boardWatch->line(), named ? Line::NotAnswering : Line::None);
        QCOMPARE(FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom), named);
        if (named) {
            QVERIFY(lineShows("La scheda non risponde: firmware assente?<br>"));
            QVERIFY(lineShows(">Carica firmware</a>"));
            // The window grows by the line: the pages keep their size.
            QTRY_COMPARE(FormArduSerCom->PageControl1->size(), pages);
        }
        if (thenMissesOne) {
            // The last read of the round goes unanswered: nothing after it to take a line away.
            auto frames = std::make_shared<std::atomic<int>>(0);
            board.setResponder([frames](const QByteArray& frame) {
                return ++*frames == 6 ? QByteArray() : firmwareReply(frame);
            });
            QSignalSpy said(FormArduSerCom->boardWatch, &boardlink::BoardWatch::lineChanged);
            readAdc();
            QCOMPARE(readouts(), QString("512 512 512 512 512 0"));
            QCOMPARE(said.count(), 0);
            QCOMPARE(FormArduSerCom->boardWatch->line(), Line::None);
            QVERIFY(!FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
        }
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
    }

    // The line offers "Carica firmware" and goes at the first answer, a write's 'K' as well
    // as a count; a closing by "OK" takes it away too.
    void goesAtTheFirstAnswer_data() {
        QTest::addColumn<QString>("first");
        QTest::newRow("a read") << "read";
        QTest::newRow("a write") << "write";
        QTest::newRow("closed by OK") << "close";
    }
    void goesAtTheFirstAnswer() {
        QFETCH(QString, first);
        ScriptedBoard board(app->boardPath(), "");
        board.setResponder(silent);
        app->createWindows();
        FormArduSerCom->Show();
        readAdc();
        QVERIFY(lineShows("non risponde"));
        if (first == "read") {
            // The offer loads the firmware: against this silent line the load fails, after
            // trying both bootloader speeds, with its one error box, and the line stays.
            QFile image(app->dir.filePath("bjt-firmware.hex"));  // found beside the program
            QVERIFY(image.open(QIODevice::WriteOnly));
            image.write(":020000000C945E\n:00000001FF\n");
            image.close();
            QSignalSpy wanted(FormArduSerCom, &TFormArduSerCom::firmwareLoadRequested);
            QSignalSpy finished(FormArduSerCom, &TFormArduSerCom::firmwareLoadFinished);
            emit FormArduSerCom->boardLine->linkActivated("firmware");  // what a click emits
            QCOMPARE(wanted.count(), 1);
            QVERIFY(FormArduSerCom->FirmwareLoading());
            QVERIFY(finished.wait(20000));
            QCOMPARE(finished.at(0).at(0).toBool(), false);
            QCOMPARE(app->errors.size(), 1);
            app->errors.clear();
            QVERIFY(FormArduSerCom->AfComPort1->IsOpen());  // reopened, as it was
        }

        board.setResponder(firmwareReply);
        if (first == "read") {
            readAdc();
            QCOMPARE(readouts(), QString("512 512 512 512 512 512"));
        } else if (first == "write") {
            FormArduSerCom->WrAna(3, 100);
        } else {
            FormArduSerCom->PageControl1->setCurrentIndex(0);
            FormArduSerCom->CheckBoxConnesso->setChecked(false);
            QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
            QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        }
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::None);
        QVERIFY(!FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
    }

    // Unplugged while idle or while "On" samples: the line says so and "Connesso" is unticked;
    // while the device is away nothing is opened; when it is back the port is opened once, the
    // line says so, "Connesso" is ticked again and the restarted board drives its duties again.
    void lostAndFoundAgain_data() {
        QTest::addColumn<bool>("sampling");
        QTest::newRow("idle") << false;
        QTest::newRow("while On samples") << true;
    }
    void lostAndFoundAgain() {
        QFETCH(bool, sampling);
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = kFast;
        options.resetOnOpenMs = 1000;  // board time: 50 ms here
        bjtsim::PtyBoard board(options);
        app->createWindows();
        auto* port = FormArduSerCom->AfComPort1;
        QVERIFY(port->IsOpen());
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        FormArduSerCom->Show();
        FormArduSerCom->WrAna(3, 120);
        FormArduSerCom->WrAna(5, 60);
        QCOMPARE(board.duty(3), 120);
        if (sampling) {
            QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(board.frames().size() >= 40, 10000);
        }

        board.closeLine();
        QTRY_VERIFY_WITH_TIMEOUT(!port->IsOpen(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(lineShows("Scheda scollegata"), 5000);
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::Unplugged);
        QVERIFY(!FormArduSerCom->CheckBoxConnesso->isChecked());
        // The send error of the next command, which meets the closed port, is shown as before,
        // once, and "On" is unticked.
        if (sampling) QTRY_VERIFY_WITH_TIMEOUT(!Form1->CheckBox1->isChecked(), 5000);
        QCOMPARE(app->errors.size(), sampling ? 1 : 0);
        if (sampling)
            QVERIFY2(app->errors[0].startsWith("Write data error [requested: ") &&
                         app->errors[0].endsWith(", free: 0] - AfComPort1 "),
                     qPrintable(app->errors[0]));
        QTest::qWait(500);  // looked for a while with the device away
        QVERIFY(!port->IsOpen());

        board.reopenLine();
        QElapsedTimer back;
        back.start();
        OpeningCount openings(QString::fromStdString(board.slavePath()));
        QVERIFY(openings.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(port->IsOpen(), 5000);
        qInfo("opened again %lld ms after the device came back", back.elapsed());
        QVERIFY(lineShows("Scheda ricollegata"));
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::PluggedBack);
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        // The restart put the outputs to 0; the program gives them back unasked.
        QTRY_VERIFY_WITH_TIMEOUT(board.duty(3) == 120 && board.duty(5) == 60, 5000);
        QTest::qWait(500);
        QCOMPARE(openings.take(), 1);
        QVERIFY(FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
        QCOMPARE(app->errors.size(), sampling ? 1 : 0);
    }

    // The device back, but held by another program: it is not opened (nor opened to look)
    // until the other lets it go. Back, but refusing its opening where nothing showed it
    // busy (a holder the look cannot see, a node that is no serial line): tried once, not
    // again until it has gone and come back, since each opening restarts an Uno. "OK" with
    // "Connesso" unticked ends the wait: the user chose to stay disconnected.
    void comingBackHeldOrNotWanted_data() {
        QTest::addColumn<QString>("back");
        QTest::newRow("held by another program") << "held";
        QTest::newRow("refusing its opening") << "refusing";
        QTest::newRow("OK unticked") << "unwanted";
    }
    void comingBackHeldOrNotWanted() {
        QFETCH(QString, back);
        const bool held = back == "held";
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        bjtsim::PtyBoard board(options);
        app->createWindows();
        auto* port = FormArduSerCom->AfComPort1;
        QVERIFY(port->IsOpen());
        board.closeLine();
        QTRY_VERIFY_WITH_TIMEOUT(lineShows("Scheda scollegata"), 5000);
        if (back == "unwanted") {
            FormArduSerCom->Show();
            QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
            QVERIFY(!FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom));
            QVERIFY(!FormArduSerCom->boardWatch->waitingForDevice());
        }

        if (back == "refusing") {
            // A plain file: free by every look, and no terminal, so the port refuses it (without
            // an opening, since it says first what the file is; at most one).
            const QString node = app->dir.filePath("not-a-line");
            QFile file(node);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            OpeningCount openings(node);
            QVERIFY(openings.isValid());
            QVERIFY(QFile::link(node, app->boardPath()));
            QTest::qWait(1500);  // six looks
            QVERIFY(!port->IsOpen());
            QVERIFY2(openings.take() <= 1, "opened again and again");
            QVERIFY(lineShows("Scheda scollegata"));
            // Gone, then back as the board: opened at once.
            QVERIFY(QFile::remove(app->boardPath()));
            QTest::qWait(500);
            board.reopenLine();
            QTRY_VERIFY_WITH_TIMEOUT(port->IsOpen(), 5000);
            QVERIFY(lineShows("Scheda ricollegata"));
            QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
            return;
        }
        board.reopenLine();
        int fd = -1;
        if (held) {
            fd = ::open(board.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }
        OpeningCount openings(QString::fromStdString(board.slavePath()));
        QTest::qWait(1000);
        QVERIFY(!port->IsOpen());
        QCOMPARE(openings.take(), 0);
        if (held) {
            QVERIFY(lineShows("Scheda scollegata"));
            ::close(fd);
            QTRY_VERIFY_WITH_TIMEOUT(port->IsOpen(), 5000);
            QVERIFY(lineShows("Scheda ricollegata"));
            QCOMPARE(openings.take(), 1);
        }
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
    }
};

QTEST_MAIN(TestBoardLine)
#include "tst_board_line.moc"
