// The INI file: private-profile reading, writing that keeps every other byte, atomic saves,
// reading that is bounded whatever the path names.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
// Gives an empty array when the path cannot be opened; unwritablePlaces relies on that for a
// folder or a missing file, where "unchanged" means empty before and after.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Reads ArduSerCom/ComPort from the file in a child process that is killed after 10 s and,
// outside the sanitizer build, may not take more than 1 GiB: so that a read that blocks or
// eats memory fails the test instead of hanging it or the machine. "<timeout>" or
// "<killed>" when the child did not end by itself.
QString readInChild(const QString& path) {
    int out[2];
    if (::pipe(out) != 0) return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reserves far more address space than this for its shadow memory,
        // so the limit would stop such a build before it read anything.
        const rlimit memory{1ul << 30, 1ul << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        const QByteArray value =
            IniFile(path).ReadString("ArduSerCom", "ComPort", "<none>").toUtf8();
        // The child leaves through _exit, so it does not run the parent's exit handlers or flush
        // buffers copied by the fork, and never returns into the test run.
        const bool ok = ::write(out[1], value.constData(), size_t(value.size())) == value.size();
        ::_exit(ok ? 0 : 1);
    }
    ::close(out[1]);
    QByteArray value;
    char buffer[256];
    // The read ends with 0 once no write end is open, which is why the parent has closed its own
    // copy first. Reading before waitpid also keeps a child with a long value from blocking on a
    // full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) value.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGALRM is the alarm of 10 s. Another signal, such as the abort after an allocation beyond
    // the memory limit, gives "<killed>".
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "<timeout>" : "<killed>";
    return QString::fromUtf8(value);
}
}  // namespace

// Each test writes exact bytes into a folder of its own, goes through IniFile, and compares what
// comes back or what is left on disk. Reading never throws here: what cannot be read gives the
// caller's default. Writing reports failure with EIniFileException and must then leave the path as
// it was. Tests that take away folder permissions have to give them back before the folder is
// removed.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");  // ArduSerCom/ComPort as text, "<none>" when missing
        QTest::newRow("plain") << QByteArray("[ArduSerCom]\nComPort=5\n") << "5";
        // Section and key are matched without regard to case, and blanks around key and value are
        // dropped. ReadString leaves the value as text; turning 0x5 into 5 is ReadInteger's part.
        QTest::newRow("case and blanks")
            << QByteArray("[arduSERcom]\n  comport =  0x5  \n") << "0x5";
        QTest::newRow("CRLF") << QByteArray("[ArduSerCom]\r\nComPort=7\r\nOpened=1\r\n") << "7";
        // The first match wins both within a section and between sections of the same name, so
        // neither 2 nor 3 is returned.
        QTest::newRow("first occurrence wins")
            << QByteArray("[ArduSerCom]\nComPort=1\nComPort=2\n[ArduSerCom]\nComPort=3\n") << "1";
        QTest::newRow("other section") << QByteArray("[Ports]\nComPort=4\n") << "<none>";
        // A key with nothing after the = is present, so the result is the empty text and not the
        // default.
        QTest::newRow("empty value") << QByteArray("[ArduSerCom]\nComPort=\n") << "";
        QTest::newRow("no final newline") << QByteArray("[ArduSerCom]\nComPort=9") << "9";
        // The length is passed because the constructor would otherwise stop at the NUL; the 33
        // bytes end with the 8. A NUL is part of the key, so that line is not ComPort, and the
        // reading goes on behind it.
        QTest::newRow("NUL bytes")
            << QByteArray("[ArduSerCom]\nCom\0Port=3\nComPort=8\n", 33) << "8";
        QTest::newRow("truncated section") << QByteArray("[ArduSer") << "<none>";
        // A huge line that makes the file exactly as large as a file that is read may be; one
        // byte more and the file reads as missing.
        const QByteArray head = "[ArduSerCom]\nX=", tail = "\nComPort=6\n";
        // Taking off head and tail makes the three together exactly kMaxFileSize, so both rows
        // follow the constant if it changes.
        const QByteArray huge(int(IniFile::kMaxFileSize) - head.size() - tail.size(), 'x');
        QTest::newRow("huge line") << head + huge + tail << "6";
        QTest::newRow("larger than a profile file") << head + huge + 'x' + tail << "<none>";
        QTest::newRow("double quotes") << QByteArray("[ArduSerCom]\nComPort=\"1\"\n") << "1";
        // Blanks outside the quotes must go first; otherwise the last character would be a blank
        // and the pair would not be seen.
        QTest::newRow("single quotes") << QByteArray("[ArduSerCom]\nComPort = '0x5' \n") << "0x5";
        QTest::newRow("quotes keep the blanks inside")
            << QByteArray("[ArduSerCom]\nComPort=\" 1 \"\n") << " 1 ";
        // One pair is taken off, once: of two quotes on each side, one on each side stays.
        QTest::newRow("only the outer pair")
            << QByteArray("[ArduSerCom]\nComPort=\"\"1\"\"\n") << "\"1\"";
        QTest::newRow("empty quotes") << QByteArray("[ArduSerCom]\nComPort=''\n") << "";
        QTest::newRow("unmatched quotes") << QByteArray("[ArduSerCom]\nComPort=\"1'\n") << "\"1'";
        // A single quote is both the first and the last character, so stripping needs a length of
        // at least two.
        QTest::newRow("a lone quote") << QByteArray("[ArduSerCom]\nComPort=\"\n") << "\"";
        QTest::newRow("garbage") << QByteArray("\xff\xfe=]\n[[\n=\n[ArduSerCom]\nComPort=2\n")
                                 << "2";
    }
    void reading() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        writeBytes(path, content);
        // A const IniFile is enough for reading.
        const IniFile ini(path);
        QCOMPARE(ini.ReadString("ArduSerCom", "ComPort", "<none>"), expected);
    }

    // A folder at the path can be opened on Linux though not read as a file; it must end in the
    // default 4 just like a missing file.
    void readingMissingFileOrDirectory() {
        TestFolder dir;
        QCOMPARE(IniFile(dir.filePath("none.ini")).ReadInteger("ArduSerCom", "ComPort", 4), 4);
        QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
        QCOMPARE(IniFile(dir.filePath("folder.ini")).ReadInteger("ArduSerCom", "ComPort", 4), 4);
    }

    void readIntegerFallsBackOnBadText() {
        TestFolder dir;
        // For e and f the quotes are removed before the number is converted, giving 16 and -3. For
        // a the text is no number, so the result is the default passed in.
        writeBytes(dir.filePath("a.ini"), "[S]\na=true\nb=2\nc=-1\nd=0x10\ne=\"0x10\"\nf='-3'\n");
        const IniFile ini(dir.filePath("a.ini"));
        QCOMPARE(ini.ReadInteger("S", "a", 0), 0);
        QCOMPARE(ini.ReadInteger("S", "b", 0), 2);
        QCOMPARE(ini.ReadInteger("S", "c", 0), -1);
        QCOMPARE(ini.ReadInteger("S", "d", 0), 16);
        QCOMPARE(ini.ReadInteger("S", "e", 0), 16);
        QCOMPARE(ini.ReadInteger("S", "f", 0), -3);
        QCOMPARE(ini.ReadInteger("S", "missing", 77), 77);
    }

    void writingKeepsOtherLines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("missing file")
            << QByteArray() << QByteArray("[ArduSerCom]\nComPort=3\nOpened=1\n");
        // The line keeps its place but takes the caller's spelling, comport becoming ComPort.
        // [arducom] is a near miss that must not be taken for the section.
        QTest::newRow("replace in place")
            << QByteArray(
                   "; "
                   "note\n[Ports]\nCOM1=/dev/"
                   "x\n[arducom]\n[ArduSerCom]\nOpened=0\ncomport=1\nOther=z\n")
            << QByteArray(
                   "; "
                   "note\n[Ports]\nCOM1=/dev/"
                   "x\n[arducom]\n[ArduSerCom]\nOpened=1\nComPort=3\nOther=z\n");
        // New keys go after the section's last line with content, ahead of the blank line that
        // parts it from [Ports].
        QTest::newRow("append to section")
            << QByteArray("[ArduSerCom]\nX=1\n\n[Ports]\nCOM2=/dev/y\n")
            << QByteArray("[ArduSerCom]\nX=1\nComPort=3\nOpened=1\n\n[Ports]\nCOM2=/dev/y\n");
        // The last line has no line end, so it is given one before the blank line and the new
        // section; without that the header would run on from the value.
        QTest::newRow("new section after others")
            << QByteArray("[Ports]\nCOM2=/dev/y")
            << QByteArray("[Ports]\nCOM2=/dev/y\n\n[ArduSerCom]\nComPort=3\nOpened=1\n");
        QTest::newRow("CRLF kept") << QByteArray("[ArduSerCom]\r\nComPort=1\r\nOpened=0\r\n")
                                   << QByteArray("[ArduSerCom]\r\nComPort=3\r\nOpened=1\r\n");
        // Bytes are bytes: a value in the Windows code page is no text to decode and encode.
        QTest::newRow("Latin-1 byte in another section")
            << QByteArray("[Other]\nName=Caf\xE9\n[ArduSerCom]\nComPort=1\nOpened=0\n")
            << QByteArray("[Other]\nName=Caf\xE9\n[ArduSerCom]\nComPort=3\nOpened=1\n");
        QTest::newRow("Latin-1 byte in the section")
            << QByteArray("[ArduSerCom]\nName=\xC0\xFF\nComPort=1\n")
            << QByteArray("[ArduSerCom]\nName=\xC0\xFF\nComPort=3\nOpened=1\n");
        // Each untouched line keeps its own line end; a line added ends in CRLF, since the file
        // has one.
        QTest::newRow("mixed line ends")
            << QByteArray("[Other]\r\nA=1\n[ArduSerCom]\r\nComPort=1\nOpened=0\r\nX=2\n")
            << QByteArray("[Other]\r\nA=1\n[ArduSerCom]\r\nComPort=3\nOpened=1\r\nX=2\n");
        // The added lines sit between a CRLF line and an LF line. The file's last line is not
        // touched, so it still ends without a line end.
        QTest::newRow("mixed line ends, keys added")
            << QByteArray("[ArduSerCom]\nX=1\r\n\n[Ports]\nCOM1=/dev/x")
            << QByteArray("[ArduSerCom]\nX=1\r\nComPort=3\r\nOpened=1\r\n\n[Ports]\nCOM1=/dev/x");
        // Only LF ends a line. Taking the CR as a break would make B=2 a line of its own, and
        // writing might then change its bytes.
        QTest::newRow("lone CR inside a line")
            << QByteArray("[Other]\nA=1\rB=2\n[ArduSerCom]\nComPort=1\n")
            << QByteArray("[Other]\nA=1\rB=2\n[ArduSerCom]\nComPort=3\nOpened=1\n");
        // Every CR before a line's LF is its line end's: a value replaced keeps them all.
        QTest::newRow("CRs before a line end")
            << QByteArray("[ArduSerCom]\nComPort=1\r\r\nOpened=0\r\r\r\nX=2\n")
            << QByteArray("[ArduSerCom]\nComPort=3\r\r\nOpened=1\r\r\r\nX=2\n");
        // ComPort is replaced on the unended last line, which must then gain a line end so that
        // Opened starts on a new one.
        QTest::newRow("last line without a line end")
            << QByteArray("[ArduSerCom]\nComPort=1")
            << QByteArray("[ArduSerCom]\nComPort=3\nOpened=1\n");
        // The whole line is rewritten, so the old quotes and the blanks around the value are not
        // carried over.
        QTest::newRow("quoted value replaced")
            << QByteArray("[ArduSerCom]\ncomport = \"1\"  \nOpened='0'\n")
            << QByteArray("[ArduSerCom]\nComPort=3\nOpened=1\n");
    }
    void writingKeepsOtherLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        // An empty "before" stands for no file at all, so the row also shows that the write
        // creates it.
        if (!before.isEmpty()) writeBytes(path, before);
        IniFile ini(path);
        // Two calls follow each other on one object, and the second must build on the result of
        // the first, or ComPort=3 would be lost when Opened is saved.
        ini.WriteInteger("ArduSerCom", "ComPort", 3);
        ini.WriteString("ArduSerCom", "Opened", "1");
        QCOMPARE(readBytes(path), after);
    }

    void unwritablePlaces_data() {
        QTest::addColumn<QString>("kind");
        if (::geteuid() != 0)  // root writes anyway
            QTest::newRow("read-only file in a read-only folder") << "folder";
        QTest::newRow("file is a directory") << "directory";
        QTest::newRow("folder missing") << "missing";
    }
    void unwritablePlaces() {
        QFETCH(QString, kind);
        TestFolder dir;
        QString path = dir.filePath("bjt.ini");
        if (kind == "folder") {
            writeBytes(path, "[ArduSerCom]\nComPort=1\n");
            QFile::setPermissions(path, QFile::ReadOwner);
            // A read-only file is not enough: renaming a new file over it needs write permission
            // on the folder alone, so that has to go too.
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
        // Write permission comes back here because the file in the folder cannot be deleted
        // without it.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Where no temporary file can go beside a writable file, the file is written in place,
    // and only from its first changed byte.
    void writableFileInReadOnlyFolder() {
        if (::geteuid() == 0) QSKIP("root writes into a read-only folder");
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        writeBytes(path, "[Other]\r\nName=Caf\xE9\n[ArduSerCom]\nComPort=1\nOpened=0\n");
        struct stat before;
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &before), 0);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        // The value goes from 1 to 12 and at last to 3, so the file grows by a byte and shrinks
        // again. Writing in place must therefore cut the file to its new length, or a stray byte
        // would be left at the end.
        IniFile ini(path);
        ini.WriteInteger("ArduSerCom", "ComPort", 12);
        ini.WriteString("ArduSerCom", "Opened", "1");
        ini.WriteString("ArduSerCom", "Added", "x");
        ini.WriteInteger("ArduSerCom", "ComPort", 3);
        // Restored ahead of the comparisons, since a failing QCOMPARE returns from the test at
        // once and would leave the folder locked.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readBytes(path),
                 QByteArray("[Other]\r\nName=Caf\xE9\n[ArduSerCom]\nComPort=3\nOpened=1\n"
                            "Added=x\r\n"));
        struct stat after;
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &after), 0);
        // Saving through a temporary file and a rename would give the path a new inode; the same
        // number shows that the old file itself was written.
        QCOMPARE(after.st_ino, before.st_ino);
        // Hidden files are listed too, so a temporary file with a leading dot would also be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bjt.ini"});
    }

    // What is at the path is no regular file of a profile's size: it reads as missing, at
    // once, and a write leaves it alone instead of putting a file in its place.
    void notAProfileFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        // The type that counts is the one behind the link: looking at the link itself would not
        // reveal a FIFO.
        QTest::newRow("link to a FIFO") << "fifo link";
        QTest::newRow("link to /dev/full") << "/dev/full";
        QTest::newRow("larger than a profile file") << "large";
        // Making a device node takes root, so this row exists only there.
        if (::geteuid() == 0) QTest::newRow("device node") << "device";
    }
    void notAProfileFile() {
        QFETCH(QString, kind);
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        const QByteArray native = path.toLocal8Bit();
        const QByteArray fifo = dir.filePath("fifo").toLocal8Bit();
        const QByteArray large =
            "[ArduSerCom]\nComPort=1\n;" + QByteArray(int(IniFile::kMaxFileSize), ';') + "\n";
        if (kind == "fifo") QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        if (kind == "fifo link") {
            QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
            QCOMPARE(::symlink(fifo.constData(), native.constData()), 0);
        }
        if (kind == "/dev/full") QCOMPARE(::symlink("/dev/full", native.constData()), 0);
        if (kind == "large") writeBytes(path, large);
        if (kind == "device")  // a /dev/full of the test's own
            QCOMPARE(::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 7)), 0);

        // Done in a child because a plain open of the FIFO would block and /dev/full can be read
        // without end.
        QCOMPARE(readInChild(path), QString("<none>"));

        if (kind == "/dev/full") return;  // a regression must not reach the system's device
        try {
            IniFile(path).WriteInteger("ArduSerCom", "ComPort", 3);
            QFAIL("the write did not fail");
        } catch (const platform::EIniFileException& e) {
            QCOMPARE(e.message(), "Unable to write to " + path);
        }
        struct stat st;
        // lstat looks at the link and not at its target, so a link replaced by a regular file is
        // noticed.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        if (kind == "fifo") QVERIFY(S_ISFIFO(st.st_mode));
        if (kind == "fifo link") QVERIFY(S_ISLNK(st.st_mode));
        if (kind == "device") QVERIFY(S_ISCHR(st.st_mode));
        if (kind == "large") QCOMPARE(readBytes(path), large);
        // QDir leaves FIFOs and devices out unless System is asked for. The "fifo link" case has
        // two entries, the link and its FIFO; more would mean that the refused write left a file
        // behind.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                     .size(),
                 kind == "fifo link" ? 2 : 1);
    }

    // A process killed while it saves leaves the old file or the new one, never a mixture.
    void killedWhileSaving() {
        TestFolder dir;
        const QString path = dir.filePath("bjt.ini");
        // 64 KiB of filler makes each save longer, which gives the kill a better chance of landing
        // in the middle of one.
        const QByteArray filler(64 * 1024, 'f');
        const QByteArray old = "[Keep]\nFiller=" + filler + "\n[ArduSerCom]\nComPort=1\nOpened=0\n";
        for (int round = 0; round < 40; ++round) {
            // Put back every round, because the round before may have left the file with 1001 in
            // it.
            writeBytes(path, old);
            const pid_t child = fork();
            if (child == 0) {
                IniFile ini(path);
                // The value alternates between 1 and 1001, so each save changes the file and its
                // length by three bytes. The loop has no end: the child leaves it only by being
                // killed and never gets to the test code below.
                for (int i = 0;; ++i) ini.WriteInteger("ArduSerCom", "ComPort", 1 + (i % 2) * 1000);
            }
            // The wait runs from 1 to 7 ms and starts over, with round 6 waiting 7 ms and round 7
            // waiting 1 ms, so that the kill meets different moments of a save.
            QTest::qSleep(1 + round % 7);
            kill(child, SIGKILL);
            // Waiting for the child's end makes certain that nothing writes any more when the file
            // is read.
            waitpid(child, nullptr, 0);
            const QByteArray now = readBytes(path);
            const bool isOld = now == old;
            // Both outcomes are compared in full, filler included, so a file cut short or made of
            // two saves matches neither.
            const bool isNew = now == QByteArray(old).replace("ComPort=1\n", "ComPort=1001\n");
            QVERIFY2(isOld || isNew,
                     qPrintable(QString("round %1 left %2 bytes").arg(round).arg(now.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
