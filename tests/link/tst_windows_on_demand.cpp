// The board link window and the results window make their controls when first shown, not at
// start: what they then show is what the start and the time since left, as if they had been
// made at start. The link works from the start without them.
#include <QtTest>
#include <memory>

#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

namespace {

constexpr double kFast = 20.0;  // program ticks per real millisecond

using Line = boardlink::BoardWatch::Line;

// Every port but COM1 named to a device that does not exist, so the machine's own ports
// do not enter the tests.
QString onlyCom1() {
    QString lines;
    for (int n = 2; n <= 16; ++n) lines += QString("COM%1=/nonexistent/tty%1\n").arg(n);
    return lines;
}

QByteArray silent(const QByteArray&) { return QByteArray(); }

bool lineShows(const QString& words) {
    return FormArduSerCom->boardLine->isVisibleTo(FormArduSerCom) &&
           FormArduSerCom->boardLine->text().contains(words);
}

}  // namespace

class TestWindowsOnDemand : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        platform::setTickSpeedForTests(kFast);
    }
    void cleanup() { app.reset(); }

    // The chooser lists the ports as they were before the stored one was opened, holds the
    // stored one (or the first listed) and "Connesso" says whether the restore opened it.
    void linkWindowShowsTheStart_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("listed");
        QTest::newRow("connected") << "ComPort=1\nOpened=1\n" << true << 1 << 1;
        QTest::newRow("closed") << "ComPort=1\nOpened=0\n" << false << 1 << 1;
        QTest::newRow("absent stored port") << "ComPort=4\nOpened=1\n" << false << 1 << 1;
        QTest::newRow("nothing stored") << "" << false << 0 << 1;
    }
    void linkWindowShowsTheStart() {
        QFETCH(QString, stored);
        QFETCH(bool, open);
        QFETCH(int, held);
        QFETCH(int, listed);
        ScriptedBoard board(app->boardPath(), "R");
        board.setResponder([](const QByteArray&) { return QByteArray("K"); });
        app->writeIni(onlyCom1() + (stored.isEmpty() ? QString() : "[ArduSerCom]\n" + stored));
        app->createWindowsAsAtStart();
        QCOMPARE(FormArduSerCom->AfComPort1->IsOpen(), open);
        QVERIFY(!FormArduSerCom->windowMade());
        QVERIFY(FormArduSerCom->findChildren<QWidget*>().isEmpty());
        // The link works without its window.
        if (open) {
            FormArduSerCom->WrAna(3, 100);
            QCOMPARE(board.frames().size(), 1);
        }

        QTest::qWait(100);
        Form1->Button1Click();  // "Seriale"
        QVERIFY(FormArduSerCom->windowMade());
        QVERIFY(FormArduSerCom->isVisible());
        QCOMPARE(FormArduSerCom->windowTitle(), QString("FormArduSercom"));
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QCOMPARE(chooser->count(), listed);
        QCOMPARE(chooser->EntryNumber(0), 1);
        // Our own open port is free in the list, as it was before the restore opened it.
        QCOMPARE(chooser->EntryState(0), platform::PortState::Free);
        QCOMPARE(chooser->HeldNumber(), held);
        QCOMPARE(chooser->currentIndex(), held == 0 ? -1 : 0);
        QCOMPARE(FormArduSerCom->CheckBoxConnesso->isChecked(), open);
        QVERIFY(FormArduSerCom->boardLine->isHidden());
        // Showing it again makes nothing anew.
        FormArduSerCom->close();
        FormArduSerCom->Show();
        QCOMPARE(FormArduSerCom->AfPortComboBox1, chooser);
        QVERIFY(app->errors.isEmpty());
    }

    // A board that does not answer the main window's commands is named by the line when the
    // window is first shown, and the window has grown by the line as it does when shown.
    void linkWindowShowsABoardThatDoesNotAnswer() {
        ScriptedBoard board(app->boardPath(), "");
        board.setResponder(silent);
        app->writeConnectedIni();
        app->createWindowsAsAtStart();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QTest::qWait(300);  // the ready wait runs out
        FormArduSerCom->RdAna(0);
        QCOMPARE(FormArduSerCom->boardWatch->line(), Line::NotAnswering);
        QVERIFY(!FormArduSerCom->windowMade());

        FormArduSerCom->Show();
        QVERIFY(lineShows("La scheda non risponde: firmware assente?<br>"));
        // The pages keep the size they have without the line: the whole of the client area.
        QTRY_COMPARE(FormArduSerCom->PageControl1->size(), QSize(315, 172));
    }

    // Unplugged and back while the window was never shown: "Connesso" and the line follow.
    void linkWindowShowsAnUnplugging() {
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = kFast;
        bjtsim::PtyBoard board(options);
        app->writeConnectedIni();
        app->createWindowsAsAtStart();
        auto* port = FormArduSerCom->AfComPort1;
        QVERIFY(port->IsOpen());
        board.closeLine();
        QTRY_VERIFY_WITH_TIMEOUT(!port->IsOpen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(FormArduSerCom->boardWatch->line(), Line::Unplugged, 5000);
        QVERIFY(!FormArduSerCom->windowMade());

        FormArduSerCom->Show();
        QVERIFY(lineShows("Scheda scollegata"));
        QVERIFY(!FormArduSerCom->CheckBoxConnesso->isChecked());
        FormArduSerCom->close();

        board.reopenLine();
        QTRY_VERIFY_WITH_TIMEOUT(port->IsOpen(), 5000);
        QVERIFY(lineShows("Scheda ricollegata"));
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        QVERIFY(app->errors.isEmpty());
    }

    // The results window's memo, made when "Tabella" first shows it, holds the text the
    // sweeps gave it by then, with nothing to undo; without any, the layout's own text.
    void memoShowsTheTextGivenBefore_data() {
        QTest::addColumn<QList<QStringList>>("given");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QList<QStringList>() << "Memo1";
        QTest::newRow("one text") << QList<QStringList>{{"0;1;", "2;3;"}} << "0;1;\n2;3;";
        QTest::newRow("the last of two")
            << QList<QStringList>{{"old;"}, {"a;", "b;", "c;"}} << "a;\nb;\nc;";
    }
    void memoShowsTheTextGivenBefore() {
        QFETCH(QList<QStringList>, given);
        QFETCH(QString, shown);
        app->writeIni();
        app->createWindowsAsAtStart();
        QVERIFY(!Form2->windowMade());
        QVERIFY(Form2->findChildren<QWidget*>().isEmpty());
        for (const QStringList& text : given) Form2->showProgramText(text);

        Form1->Button5Click();  // "Tabella"
        QVERIFY(Form2->windowMade());
        QCOMPARE(Form2->windowTitle(), QString("Form2"));
        QCOMPARE(Form2->Memo1->toPlainText(), shown);
        QVERIFY(!Form2->Memo1->document()->isUndoAvailable());
        // Once made, the memo takes the next text at once.
        Form2->showProgramText({"next;"});
        QCOMPARE(Form2->Memo1->toPlainText(), QString("next;"));
    }
};

QTEST_MAIN(TestWindowsOnDemand)
#include "tst_windows_on_demand.moc"
