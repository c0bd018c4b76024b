// bjt-board-sim and the program's configuration: the lines it prints for the file that the
// program beside it reads, and --connect, which adds them to that file with every other byte
// kept, in one save or none, before the board serves. The simulator runs as a copy in the
// test's folder, where the program "lives", so that file is the folder's bjt.ini.
#include <sys/stat.h>
#include <sys/types.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "tests/support/app_fixture.h"

namespace {

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct SimRun {
    bool served = false;  // the board's link appeared
    int exitCode = -1;
    QByteArray out, err;
};

}  // namespace

class TestBoardConnect : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    QString sim;

    // Starts the simulator's copy on the test's board path; waits for its link (or its end).
    bool start(QProcess& p, const QStringList& extra) {
        p.start(sim, QStringList{"--link", app->boardPath(), "--no-noise"} + extra);
        if (!p.waitForStarted()) return false;
        QElapsedTimer t;
        t.start();
        while (!exists(app->boardPath()) && p.state() == QProcess::Running && t.elapsed() < 10000)
            p.waitForFinished(10);
        return exists(app->boardPath());
    }

    // One run to the end: started, its link awaited, then ended by SIGTERM.
    SimRun run(const QStringList& extra) {
        SimRun r;
        QProcess p;
        r.served = start(p, extra);
        if (p.state() == QProcess::Running) p.terminate();
        p.waitForFinished(10000);
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QByteArray withLink(QByteArray text) const {
        return text.replace("LINK", app->boardPath().toUtf8());
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        sim = app->dir.filePath("bjt-board-sim");
        QVERIFY(QFile::copy(BJT_BOARD_SIM, sim));
        QVERIFY(QFile::setPermissions(sim, QFile::permissions(BJT_BOARD_SIM)));
    }
    void cleanup() { app.reset(); }

    void connectAddsTheBoardAndKeepsTheRest_data() {
        QTest::addColumn<QByteArray>("before");  // null: no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray()
                                 << QByteArray(
                                        "[Ports]\nCOM1=LINK\n\n[ArduSerCom]\nComPort=1\n"
                                        "Opened=1\n");
        QTest::newRow("other sections and keys, CRLF")
            << QByteArray(
                   "; bench PC\r\n[Other]\r\nA = 1\r\n\r\n[Ports]\r\nCOM1=/dev/ttyS0\r\n"
                   "\r\n[ArduSerCom]\r\nComPort=1\r\nOpened=0\r\nMine=kept\r\n")
            << QByteArray(
                   "; bench PC\r\n[Other]\r\nA = 1\r\n\r\n[Ports]\r\nCOM1=/dev/ttyS0\r\n"
                   "COM2=LINK\r\n\r\n[ArduSerCom]\r\nComPort=2\r\nOpened=1\r\nMine=kept\r\n");
        QTest::newRow("board named already, in another case")
            << QByteArray("[ports]\ncom5 = LINK\n[ArduSerCom]\nOpened=0\n")
            << QByteArray("[ports]\nCOM5=LINK\n[ArduSerCom]\nOpened=1\nComPort=5\n");
        QTest::newRow("Latin-1 bytes, no line end at the end")
            << QByteArray("[Note]\nautore=Jos\xe9\n[ArduSerCom]\nComPort=3")
            << QByteArray(
                   "[Note]\nautore=Jos\xe9\n[ArduSerCom]\nComPort=1\nOpened=1\n\n[Ports]\n"
                   "COM1=LINK\n");
    }
    void connectAddsTheBoardAndKeepsTheRest() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isNull()) QVERIFY(app->dir.writeFile("bjt.ini", withLink(before)));
        const SimRun r = run({"--connect"});
        QVERIFY2(r.served, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(fileBytes(app->iniPath()), withLink(after));
        QVERIFY2(r.err.contains("wrote to " + app->iniPath().toUtf8() + ":\n"), r.err.constData());
        // The log on stdout is the line's alone, as without --connect.
        QVERIFY(r.out.startsWith("serving " + app->boardPath().toUtf8() + " -> /dev/"));
    }

    // The program started afterwards finds the board, opens it and reads it.
    void theProgramOpensTheBoardItWasGiven() {
        QVERIFY(app->dir.writeFile("bjt.ini", "[Ports]\nCOM1=/nonexistent/tty1\n"));
        QProcess p;
        QVERIFY(start(p, {"--connect", "--quiet"}));
        app->createWindows();
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), 2);
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        QCOMPARE(int(FormArduSerCom->RdAna(5)), 1023);
        app->destroyWindows();
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
    }

    void aFileThatCannotBeWrittenStopsTheBoard_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a FIFO") << "fifo";
    }
    void aFileThatCannotBeWrittenStopsTheBoard() {
        QFETCH(QString, what);
        const QByteArray ini = app->iniPath().toLocal8Bit();
        if (what == "folder")
            QVERIFY(::mkdir(ini.constData(), 0755) == 0);
        else
            QVERIFY(::mkfifo(ini.constData(), 0644) == 0);
        const SimRun r = run({"--connect"});
        QVERIFY(!r.served);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "bjt-board-sim: Unable to write to " + ini + "\n");
        struct stat st;
        QVERIFY(::lstat(ini.constData(), &st) == 0);
        QVERIFY(what == "folder" ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode));
        QCOMPARE(QDir(app->dir.path())
                     .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                     .size(),
                 2);  // the simulator and bjt.ini: no temporary file left
    }

    // Without --connect it says what to add and where, and writes nothing.
    void printsTheLinesToAdd_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("no file") << QByteArray()
                                 << QByteArray(
                                        "[Ports]\nCOM1=LINK\n[ArduSerCom]\nComPort=1\n"
                                        "Opened=1\n");
        QTest::newRow("COM1 named for another device")
            << QByteArray("[Ports]\nCOM1=/dev/ttyS0\n")
            << QByteArray("[Ports]\nCOM2=LINK\n[ArduSerCom]\nComPort=2\nOpened=1\n");
    }
    void printsTheLinesToAdd() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, printed);
        if (!before.isNull()) QVERIFY(app->dir.writeFile("bjt.ini", before));
        const SimRun r = run({});
        QVERIFY(r.served);
        QVERIFY2(r.err.contains("add these lines to " + app->iniPath().toUtf8() + "\n" +
                                withLink(printed) + "then start bjt;"),
                 r.err.constData());
        QVERIFY(r.err.contains("--connect"));
        if (before.isNull())
            QVERIFY(!exists(app->iniPath()));
        else
            QCOMPARE(fileBytes(app->iniPath()), before);
    }

    // Once the file holds it, it says so instead; --quiet says nothing.
    void aConnectedBoardIsNamedAsSuch() {
        QVERIFY(app->dir.writeFile(
            "bjt.ini", withLink("[Ports]\nCOM4=LINK\n[ArduSerCom]\nComPort=4\nOpened=1\n")));
        const SimRun r = run({});
        QVERIFY(r.served);
        QCOMPARE(r.err, "bjt-board-sim: " + app->iniPath().toUtf8() +
                            " names this board COM 4: bjt opens it when it starts\n");
        QCOMPARE(run({"--quiet"}).err, QByteArray());
    }
};

QTEST_MAIN(TestBoardConnect)
#include "tst_board_connect.moc"
