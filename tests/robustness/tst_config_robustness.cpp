// The configuration file against what disks and users do to it. Random, damaged and truncated
// files, loaded by the real board link window, restore what the key table says (its defaults
// where a value is bad) without a message and without crashing; "OK" into a place the user
// cannot write shows "Unable to write to %s" and changes nothing there, while a writable file
// in a read-only folder is saved in place; an installed program, in a read-only folder with no
// file beside it, saves into the user's configuration folder and restores from there; and a process
// killed while it saves leaves the old file or the new one, every time.
//
// A failing seed is printed; BJT_CONFIG_SEED=<seed> runs that one alone.
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <csignal>

#include "tests/robustness/config_model.h"
#include "tests/robustness/unprivileged_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/test_folder.h"

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// COM1 is the test's board; every other port names a device that does not exist, so that the
// machine's own ports stay out of the test.
QByteArray portsSection(const QString& board) {
    QByteArray s = "[Ports]\nCOM1=" + board.toLocal8Bit() + "\n";
    for (int n = 2; n <= 16; ++n)
        s += QByteArray("COM") + QByteArray::number(n) + "=/nonexistent/tty\n";
    return s;
}

QList<quint32> seeds(quint32 first, int count) {
    bool given = false;
    const quint32 only = qEnvironmentVariableIntValue("BJT_CONFIG_SEED", &given);
    QList<quint32> list;
    if (given) return {only};
    for (int i = 0; i < count; ++i) list << first + quint32(i);
    return list;
}

}  // namespace

class TestConfigRobustness : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ScriptedBoard> board;

    // The windows made anew over the given configuration file.
    void load(const QByteArray& bytes) {
        app->destroyWindows();
        app->errors.clear();
        QVERIFY(writeBytes(app->iniPath(), bytes));
        app->createWindows();
    }

    // What the window restored agrees with the model of the file; `chooser`: whether the
    // chooser's entries are known (the file names the ports).
    bool restoredAsExpected(const QByteArray& bytes, bool chooser, QString* why) {
        const config::Restored want = config::expectedRestore(bytes);
        // Only COM1 has a device: opening any other number fails, silently.
        const bool open = want.opened && want.comNumber == 1;
        auto* w = FormArduSerCom;
        QStringList wrong;
        if (w->AfComPort1->ComNumber() != want.comNumber)
            wrong << QString("ComNumber %1, expected %2")
                         .arg(w->AfComPort1->ComNumber())
                         .arg(want.comNumber);
        if (w->AfComPort1->IsOpen() != open)
            wrong << QString("open %1, expected %2").arg(int(!open)).arg(int(open));
        if (w->CheckBoxConnesso->isChecked() != open)
            wrong << "\"Connesso\" does not show the port's state";
        if (!app->errors.isEmpty()) wrong << "a message at start: " + app->errors.join(" | ");
        const QString entry = want.comNumber ? QStringLiteral("COM 1") : QString();
        if (chooser && w->AfPortComboBox1->currentText() != entry)
            wrong << QString("the chooser shows \"%1\"").arg(w->AfPortComboBox1->currentText());
        *why = wrong.join("; ");
        return wrong.isEmpty();
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        board->setResponder([](const QByteArray&) { return QByteArray("K"); });
    }
    void cleanup() {
        app->destroyWindows();
        board.reset();
        app.reset();
    }

    void randomFilesRestoreTheKeyTable() {
        int opened = 0, closed = 0, defaulted = 0;
        for (quint32 seed : seeds(1, 250)) {
            config::Generator gen(seed);
            const QByteArray bytes = portsSection(app->boardPath()) + gen.body();
            load(bytes);
            QString why;
            QVERIFY2(restoredAsExpected(bytes, true, &why),
                     qPrintable(QString("seed %1: %2").arg(seed).arg(why)));
            const config::Restored want = config::expectedRestore(bytes);
            (FormArduSerCom->AfComPort1->IsOpen() ? opened : closed)++;
            defaulted += want.comNumber == 0;
        }
        qInfo("%d files restored an open port, %d a closed one, %d port 0", opened, closed,
              defaulted);
        if (!qEnvironmentVariableIsSet("BJT_CONFIG_SEED"))
            QVERIFY(opened > 10 && closed > 10 && defaulted > 10);
    }

    void randomBytesRestoreTheDefaults() {
        for (quint32 seed : seeds(1000, 100)) {
            config::Generator gen(seed);
            const QByteArray bytes = gen.randomBytes(seed % 10 ? 2000 : 200000);
            load(bytes);
            QString why;
            QVERIFY2(restoredAsExpected(bytes, false, &why),
                     qPrintable(QString("seed %1: %2").arg(seed).arg(why)));
        }
    }

    void truncatedAtEveryByte_data() {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CRLF") << QByteArray("\r\n");
    }
    void truncatedAtEveryByte() {
        QFETCH(QByteArray, eol);
        const QByteArray ports = portsSection(app->boardPath());
        const QByteArray whole = "[ArduSerCom]" + eol + "ComPort=0x1" + eol + "Opened=1" + eol;
        int openedAt = -1;
        for (int n = 0; n <= whole.size(); ++n) {
            const QByteArray bytes = ports + whole.left(n);
            load(bytes);
            QString why;
            QVERIFY2(restoredAsExpected(bytes, true, &why),
                     qPrintable(QString("%1 bytes: %2").arg(n).arg(why)));
            if (openedAt < 0 && FormArduSerCom->AfComPort1->IsOpen()) openedAt = n;
        }
        // The port opens once the last line's value is there, with or without its line end.
        QCOMPARE(openedAt, int(whole.size() - eol.size()));
    }

    // "OK" run by a user who may not write where the program lives.
    void okIntoAPlaceTheUserCannotWrite_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("connesso");
        QTest::newRow("read-only folder (the file is saved in place)")
            << "read-only folder" << true;
        QTest::newRow("read-only file") << "read-only file" << true;
        QTest::newRow("read-only file in a read-only folder") << "read-only both" << true;
        QTest::newRow("missing folder") << "missing folder" << false;
        QTest::newRow("writable folder (the save succeeds)") << "writable folder" << true;
    }
    void okIntoAPlaceTheUserCannotWrite() {
        QFETCH(QString, place);
        QFETCH(bool, connesso);
        const UnprivilegedRun user(QStringLiteral(BJT_LINK_HELPER));
        QVERIFY2(user.ready(), "as root, this test needs setpriv and the user nobody");
        TestFolder top;
        QCOMPARE(::chmod(top.path().toLocal8Bit().constData(), 0755), 0);
        // The board, reachable by that user.
        const QString boardLink = top.filePath("board");
        ScriptedBoard userBoard(boardLink);
        QCOMPARE(::chmod(QFile::symLinkTarget(boardLink).toLocal8Bit().constData(), 0666), 0);

        const QString folder = top.filePath("app");
        QVERIFY(QDir().mkdir(folder));
        QString program = folder + "/bjt";
        const QByteArray content = portsSection(boardLink) + "[ArduSerCom]\nComPort=1\nOpened=0\n";
        if (place == "missing folder") {
            program = folder + "/gone/bjt";
        } else {
            const QString ini = folder + "/bjt.ini";
            QVERIFY(writeBytes(ini, content));
            QVERIFY(user.giveAway(folder) && user.giveAway(ini));
            const bool fileReadOnly = place == "read-only file" || place == "read-only both";
            const bool folderReadOnly = place == "read-only folder" || place == "read-only both";
            QCOMPARE(::chmod(ini.toLocal8Bit().constData(), fileReadOnly ? 0444 : 0644), 0);
            QCOMPARE(::chmod(folder.toLocal8Bit().constData(), folderReadOnly ? 0555 : 0755), 0);
        }
        QString ini = QFileInfo(program).absolutePath() + "/bjt.ini";
        // With no folder beside the program, the file goes to the user's configuration folder;
        // here one that cannot be made.
        const QString locked = top.filePath("locked");
        QVERIFY(QDir().mkdir(locked));
        QCOMPARE(::chmod(locked.toLocal8Bit().constData(), 0555), 0);
        qputenv("XDG_CONFIG_HOME", (locked + "/config").toLocal8Bit());
        if (place == "missing folder") ini = locked + "/config/bjt/bjt.ini";
        const QStringList before = entries(folder);

        QString stderrText;
        const QStringList lines = user.run({"save", program, connesso ? "1" : "0"}, &stderrText);
        qunsetenv("XDG_CONFIG_HOME");
        ::chmod(folder.toLocal8Bit().constData(), 0755);  // so that the folder can be removed
        ::chmod(locked.toLocal8Bit().constData(), 0755);

        QStringList expected{"restored open=0 connesso=0"};
        if (place == "writable folder" || place == "read-only folder") {
            expected << "after OK visible=0 open=1";
            QVERIFY2(lines == expected, qPrintable(lines.join("\n") + "\n" + stderrText));
            QCOMPARE(fileBytes(ini), QByteArray(content).replace("Opened=0", "Opened=1"));
            QCOMPARE(entries(folder), before);
            return;
        }
        expected << "error: Unable to write to " + ini
                 << QString("after OK visible=1 open=%1").arg(connesso ? 1 : 0);
        QVERIFY2(lines == expected, qPrintable(lines.join("\n") + "\n" + stderrText));
        QCOMPARE(entries(folder), before);
        if (place != "missing folder") QCOMPARE(fileBytes(ini), content);
    }

    // An installed program: its folder is read-only and holds no configuration file, so "OK"
    // saves into the user's configuration folder, made at the first save; the next start
    // restores from there, and nothing is written beside the program.
    void okWhereAnInstalledProgramLives_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("first start: the folder is made") << false;
        QTest::newRow("a stored board: the next start restores it") << true;
    }
    void okWhereAnInstalledProgramLives() {
        QFETCH(bool, stored);
        const UnprivilegedRun user(QStringLiteral(BJT_LINK_HELPER));
        QVERIFY2(user.ready(), "as root, this test needs setpriv and the user nobody");
        TestFolder top;
        QCOMPARE(::chmod(top.path().toLocal8Bit().constData(), 0755), 0);
        const QString boardLink = top.filePath("board");
        ScriptedBoard userBoard(boardLink);
        QCOMPARE(::chmod(QFile::symLinkTarget(boardLink).toLocal8Bit().constData(), 0666), 0);
        const QString bin = top.filePath("usr/bin"), home = top.filePath("home");
        QVERIFY(QDir().mkpath(bin) && QDir().mkdir(home) && user.giveAway(home));
        QCOMPARE(::chmod(bin.toLocal8Bit().constData(), 0555), 0);
        const QString program = bin + "/bjt", ini = home + "/.config/bjt/bjt.ini";
        const QByteArray content = portsSection(boardLink) + "[ArduSerCom]\nComPort=1\nOpened=0\n";
        if (stored) {
            QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()) && writeBytes(ini, content));
            for (const QString& p : {home + "/.config", home + "/.config/bjt", ini})
                QVERIFY(user.giveAway(p));
        }
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());

        QString stderrText;
        const QStringList first = user.run({"save", program, stored ? "1" : "0"}, &stderrText);
        const QStringList second = user.run({"save", program, stored ? "1" : "0"}, &stderrText);
        qunsetenv("XDG_CONFIG_HOME");

        QCOMPARE(entries(bin), QStringList());
        if (stored) {
            QVERIFY2(
                first == QStringList({"restored open=0 connesso=0", "after OK visible=0 open=1"}),
                qPrintable(first.join("\n") + "\n" + stderrText));
            QVERIFY2(
                second == QStringList({"restored open=1 connesso=1", "after OK visible=0 open=1"}),
                qPrintable(second.join("\n") + "\n" + stderrText));
            QCOMPARE(fileBytes(ini), QByteArray(content).replace("Opened=0", "Opened=1"));
        } else {
            const QStringList want{"restored open=0 connesso=0", "after OK visible=0 open=0"};
            QVERIFY2(first == want, qPrintable(first.join("\n") + "\n" + stderrText));
            QVERIFY2(second == want, qPrintable(second.join("\n") + "\n" + stderrText));
            QVERIFY(fileBytes(ini).contains("[ArduSerCom]"));
            QCOMPARE(QFileInfo(ini).ownerId(), user.uid());
        }
    }

    // 200 times: a process saving with the INI class is stopped at a random moment until it is
    // caught inside a save (holding its temporary file), and killed there. The file is the old
    // or the new one each time.
    void killedWhileSavingLeavesTheOldOrTheNewFile() {
        TestFolder dir;
        // As the process's open files show it.
        const QString path = QDir(dir.path()).canonicalPath() + "/bjt.ini";
        // Large enough that a save takes a while.
        const QByteArray old = "[Keep]\nFiller=" + QByteArray(256 * 1024, 'f') +
                               "\n[ArduSerCom]\nComPort=1\nOpened=0\n";
        const QByteArray saved = QByteArray(old).replace("ComPort=1\n", "ComPort=1001\n");
        QVERIFY(writeBytes(path, old));
        QRandomGenerator rng(20261216);
        int insideSave = 0, sawOld = 0, sawNew = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess saver;
            saver.start(QStringLiteral(BJT_INI_SAVER), {path});
            QVERIFY(saver.waitForReadyRead(10000));
            const pid_t pid = static_cast<pid_t>(saver.processId());
            QThread::usleep(rng.bounded(1000, 30000));  // a save takes some milliseconds
            for (int attempt = 0; attempt < 200; ++attempt) {
                QCOMPARE(::kill(pid, SIGSTOP), 0);
                if (savingNow(pid, path)) {
                    ++insideSave;
                    break;
                }
                QCOMPARE(::kill(pid, SIGCONT), 0);
                QThread::usleep(rng.bounded(100, 3000));
            }
            QCOMPARE(::kill(pid, SIGKILL), 0);
            QVERIFY(saver.waitForFinished(10000));
            const QByteArray now = fileBytes(path);
            QVERIFY2(now == old || now == saved,
                     qPrintable(QString("round %1 left %2 bytes that are neither file")
                                    .arg(round)
                                    .arg(now.size())));
            (now == old ? sawOld : sawNew)++;
        }
        qInfo("200 kills: %d inside a save, the old file left %d times, the new one %d times",
              insideSave, sawOld, sawNew);
        // A kill between the temporary file's naming and its rename leaves that file behind
        // (the save links the temporary file under a name of its own, then renames it): rare,
        // harmless to the configuration, and nothing else.
        QStringList strays = entries(dir.path());
        QVERIFY(strays.removeAll("bjt.ini") == 1);
        qInfo() << "left beside the file:" << strays;
        for (const QString& name : strays)
            QVERIFY2(QRegularExpression("^bjt\\.ini\\.\\w{6}$").match(name).hasMatch(),
                     qPrintable(name));
        QVERIFY(strays.size() <= 10);
        QCOMPARE(insideSave, 200);
        QVERIFY(sawOld > 0 && sawNew > 0);
    }

private:
    // Whether the stopped process holds a file beside the configuration file, other than the
    // file itself: the temporary file of a save in progress.
    static bool savingNow(pid_t pid, const QString& path) {
        // A stop takes effect asynchronously: wait until the process shows it.
        for (int i = 0; i < 1000; ++i) {
            const QByteArray stat = fileBytes(QString("/proc/%1/stat").arg(pid));
            const int close = stat.lastIndexOf(')');
            if (close > 0 && stat.mid(close + 2, 1) == "T") break;
            QThread::usleep(100);
        }
        const QString folder = QFileInfo(path).absolutePath() + "/";
        const QDir fds(QString("/proc/%1/fd").arg(pid));
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            if (target.startsWith(folder) && target != path) return true;
        }
        return false;
    }
};

QTEST_MAIN(TestConfigRobustness)
#include "tst_config_robustness.moc"
