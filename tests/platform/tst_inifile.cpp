// The INI file: private-profile reading, writing that keeps every other line, atomic saves.
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <csignal>

#include "platform/errors.h"
#include "platform/inifile.h"
#include "tests/support/test_folder.h"

using platform::IniFile;

namespace {
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
QByteArray readBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");  // ArduSerCom/ComPort as text, "<none>" when missing
        QTest::newRow("plain") << QByteArray("[ArduSerCom]\nComPort=5\n") << "5";
        QTest::newRow("case and blanks")
            << QByteArray("[arduSERcom]\n  comport =  0x5  \n") << "0x5";
        QTest::newRow("CRLF") << QByteArray("[ArduSerCom]\r\nComPort=7\r\nOpened=1\r\n") << "7";
        QTest::newRow("first occurrence wins")
            << QByteArray("[ArduSerCom]\nComPort=1\nComPort=2\n[ArduSerCom]\nComPort=3\n") << "1";
        QTest::newRow("other section") << QByteArray("[Ports]\nComPort=4\n") << "<none>";
        QTest::newRow("empty value") << QByteArray("[ArduSerCom]\nComPort=\n") << "";
        QTest::newRow("no final newline") << QByteArray("[ArduSerCom]\nComPort=9") << "9";
        QTest::newRow("NUL bytes")
            << QByteArray("[ArduSerCom]\nCom\0Port=3\nComPort=8\n", 33) << "8";
        QTest::newRow("truncated section") << QByteArray("[ArduSer") << "<none>";
        QTest::newRow("huge line")
            << QByteArray("[ArduSerCom]\nX=") + QByteArray(1 << 20, 'x') + "\nComPort=6\n"
            << "6";
        QTest::newRow("garbage") << QByteArray("\xff\xfe=]\n[[\n=\n[ArduSerCom]\nComPort=2\n")
                                 << "2";
    }
    void reading() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        writeBytes(path, content);
        const IniFile ini(path);
        QCOMPARE(ini.ReadString("ArduSerCom", "ComPort", "<none>"), expected);
    }

    void readingMissingFileOrDirectory() {
        TestFolder dir;
        QCOMPARE(IniFile(dir.filePath("none.ini")).ReadInteger("ArduSerCom", "ComPort", 4), 4);
        QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
        QCOMPARE(IniFile(dir.filePath("folder.ini")).ReadInteger("ArduSerCom", "ComPort", 4), 4);
    }

    void readIntegerFallsBackOnBadText() {
        TestFolder dir;
        writeBytes(dir.filePath("a.ini"), "[S]\na=true\nb=2\nc=-1\nd=0x10\n");
        const IniFile ini(dir.filePath("a.ini"));
        QCOMPARE(ini.ReadInteger("S", "a", 0), 0);
        QCOMPARE(ini.ReadInteger("S", "b", 0), 2);
        QCOMPARE(ini.ReadInteger("S", "c", 0), -1);
        QCOMPARE(ini.ReadInteger("S", "d", 0), 16);
        QCOMPARE(ini.ReadInteger("S", "missing", 77), 77);
    }

    void writingKeepsOtherLines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("missing file")
            << QByteArray() << QByteArray("[ArduSerCom]\nComPort=3\nOpened=1\n");
        QTest::newRow("replace in place")
            << QByteArray(
                   "; "
                   "note\n[Ports]\nCOM1=/dev/"
                   "x\n[arducom]\n[ArduSerCom]\nOpened=0\ncomport=1\nOther=z\n")
            << QByteArray(
                   "; "
                   "note\n[Ports]\nCOM1=/dev/"
                   "x\n[arducom]\n[ArduSerCom]\nOpened=1\nComPort=3\nOther=z\n");
        QTest::newRow("append to section")
            << QByteArray("[ArduSerCom]\nX=1\n\n[Ports]\nCOM2=/dev/y\n")
            << QByteArray("[ArduSerCom]\nX=1\nComPort=3\nOpened=1\n\n[Ports]\nCOM2=/dev/y\n");
        QTest::newRow("new section after others")
            << QByteArray("[Ports]\nCOM2=/dev/y")
            << QByteArray("[Ports]\nCOM2=/dev/y\n\n[ArduSerCom]\nComPort=3\nOpened=1\n");
        QTest::newRow("CRLF kept") << QByteArray("[ArduSerCom]\r\nComPort=1\r\nOpened=0\r\n")
                                   << QByteArray("[ArduSerCom]\r\nComPort=3\r\nOpened=1\r\n");
    }
    void writingKeepsOtherLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        if (!before.isEmpty()) writeBytes(path, before);
        IniFile ini(path);
        ini.WriteInteger("ArduSerCom", "ComPort", 3);
        ini.WriteString("ArduSerCom", "Opened", "1");
        QCOMPARE(readBytes(path), after);
    }

    void unwritablePlaces_data() {
        QTest::addColumn<QString>("kind");
        if (::geteuid() != 0) QTest::newRow("read-only folder") << "folder";  // root writes anyway
        QTest::newRow("file is a directory") << "directory";
        QTest::newRow("folder missing") << "missing";
    }
    void unwritablePlaces() {
        QFETCH(QString, kind);
        TestFolder dir;
        QString path = dir.filePath("bjt.ini");
        if (kind == "folder") {
            writeBytes(path, "[ArduSerCom]\nComPort=1\n");
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        } else if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("bjt.ini"));
        } else {
            path = dir.filePath("nowhere/bjt.ini");
        }
        const QByteArray before = readBytes(path);
        IniFile ini(path);
        try {
            ini.WriteInteger("ArduSerCom", "ComPort", 3);
            QFAIL("the write did not fail");
        } catch (const platform::EIniFileException& e) {
            QCOMPARE(e.message(),
                     QString("Unable to write to %1").arg(QFileInfo(path).absoluteFilePath()));
        }
        QCOMPARE(readBytes(path), before);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A process killed while it saves leaves the old file or the new one, never a mixture.
    void killedWhileSaving() {
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        const QByteArray filler(64 * 1024, 'f');
        const QByteArray old = "[Keep]\nFiller=" + filler + "\n[ArduSerCom]\nComPort=1\nOpened=0\n";
        for (int round = 0; round < 40; ++round) {
            writeBytes(path, old);
            const pid_t child = fork();
            if (child == 0) {
                IniFile ini(path);
                for (int i = 0;; ++i) ini.WriteInteger("ArduSerCom", "ComPort", 1 + (i % 2) * 1000);
            }
            QTest::qSleep(1 + round % 7);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const QByteArray now = readBytes(path);
            const bool isOld = now == old;
            const bool isNew = now == QByteArray(old).replace("ComPort=1\n", "ComPort=1001\n");
            QVERIFY2(isOld || isNew,
                     qPrintable(QString("round %1 left %2 bytes").arg(round).arg(now.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
