// The serial ports as an unprivileged user and as root meet them. A port whose device that
// user may not open, and a port that another process holds (with flock, with the exclusive
// flag TIOCEXCL alone, with a serial lock file naming a live process, or a second instance of
// the program), are listed busy by the chooser, and picking one shows "Can't open device
// COM%d" with the component's suffix; a free port opens, also one whose lock file was left by
// a process that has ended. The board link window runs in a helper process: as nobody under
// setpriv when the test runs as root, else as the current user, whose own device is made
// unreadable to it by its mode bits; and as root itself. The lock files are in a folder of the
// test's own, named to the helper in BJT_TEST_LOCK_FOLDER, the one folder it searches: a lock
// file that another process left in the system's folders cannot reach the test, and the test
// touches none of them.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QtTest>
#include <csignal>
#include <cstdint>
#include <system_error>

#include "pty/raw_pty.h"
#include "tests/robustness/unprivileged_run.h"
#include "tests/support/test_folder.h"

namespace {

// A pseudo-terminal whose slave plays a serial device; both ends stay open while it lives.
class Device {
public:
    Device() {
        try {
            pty_ = pty::openRawPty();
            path_ = QString::fromStdString(pty_.slavePath);
        } catch (const std::system_error&) {
        }
    }
    ~Device() {
        if (held_ >= 0) ::close(held_);
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
        pty::closeRawPty(pty_);
    }
    const QString& path() const { return path_; }
    bool chmod(mode_t mode) const { return ::chmod(path_.toLocal8Bit().constData(), mode) == 0; }
    // Another process's hold on the device: an open descriptor with an exclusive flock.
    bool hold() {
        held_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return held_ >= 0 && ::flock(held_, LOCK_EX | LOCK_NB) == 0;
    }
    // A terminal program's hold: the exclusive flag alone, no flock, no lock file, set by a
    // process of its own that runs as the user the chooser runs as (nobody under root), so
    // that the chooser may see it among the device's holders.
    bool holdExclusively() {
        held_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (held_ < 0 || ::ioctl(held_, TIOCEXCL) != 0) return false;
        const passwd* nobody = ::getpwnam("nobody");
        holder_ = fork();
        if (holder_ == 0) {
            // Nothing but the device: the masters of the test's terminals stay with the test.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != held_) ::close(fd);
            if (::geteuid() == 0 &&
                (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                ::_exit(1);
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(1);
        }
        ::close(held_);  // the flag stays with the device while the holder has it open
        held_ = -1;
        return holder_ > 0;
    }
    // A serial lock file in the folder, as such programs write it: "LCK.." and the device's
    // name with '/' as '_' (or its base name alone), the PID as ten ASCII digits and a line
    // end, or as four binary bytes.
    bool lock(const QString& folder, qint64 pid, bool binary, bool baseName) const {
        const QString name =
            baseName ? QFileInfo(path_).fileName() : QString(path_).remove(0, 5).replace('/', '_');
        QFile f(folder + "/LCK.." + name);
        if (!f.open(QIODevice::WriteOnly)) return false;
        const int32_t pid32 = static_cast<int32_t>(pid);
        const QByteArray bytes = binary ? QByteArray(reinterpret_cast<const char*>(&pid32), 4)
                                        : QByteArray::number(pid).rightJustified(10, ' ') + "\n";
        return f.write(bytes) == bytes.size();
    }

private:
    pty::RawPty pty_;
    int held_ = -1;
    pid_t holder_ = -1;
    QString path_;
};

// The PID of a process that has ended.
qint64 endedProcess() {
    const pid_t child = fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

const char* const kCantOpen = "Can't open device COM%1 - AfComPort1 ";

}  // namespace

class TestPermissions : public QObject {
    Q_OBJECT
    TestFolder top;
    QString program;
    Device denied, free, flocked, instanceHeld;               // COM1 to COM4
    Device exclusive, lockedText, lockedBinary, staleLocked;  // COM5 to COM8

private slots:
    void initTestCase() {
        QVERIFY(top.isValid());
        QCOMPARE(::chmod(top.path().toLocal8Bit().constData(), 0755), 0);
        for (const Device* d : {&denied, &free, &flocked, &instanceHeld, &exclusive, &lockedText,
                                &lockedBinary, &staleLocked})
            QVERIFY(!d->path().isEmpty());
        for (const Device* d :
             {&free, &flocked, &instanceHeld, &exclusive, &lockedText, &lockedBinary, &staleLocked})
            QVERIFY(d->chmod(0666));
        // Root's device, closed to everyone else; for an ordinary user, closed to its owner.
        QVERIFY(denied.chmod(::geteuid() == 0 ? 0600 : 0000));
        if (::geteuid() == 0) QCOMPARE(::chown(denied.path().toLocal8Bit().constData(), 0, 0), 0);
        QVERIFY(flocked.hold());
        QVERIFY(exclusive.holdExclusively());
        // The lock files: two of this test's process, alive, and one of a process that ended.
        const QString locks = top.filePath("locks");
        QVERIFY(QDir().mkdir(locks));
        QCOMPARE(::chmod(locks.toLocal8Bit().constData(), 0755), 0);
        QVERIFY(lockedText.lock(locks, ::getpid(), false, false));
        QVERIFY(lockedBinary.lock(locks, ::getpid(), true, true));
        QVERIFY(staleLocked.lock(locks, endedProcess(), false, false));
        qputenv("BJT_TEST_LOCK_FOLDER", locks.toLocal8Bit());

        // The program lives in a folder the user may read; COM5 has no device.
        QVERIFY(QDir(top.path()).mkdir("app"));
        program = top.filePath("app/bjt");
        QFile ini(top.filePath("app/bjt.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QTextStream out(&ini);
        out << "[Ports]\nCOM1=" << denied.path() << "\nCOM2=" << free.path()
            << "\nCOM3=" << flocked.path() << "\nCOM4=" << instanceHeld.path()
            << "\nCOM5=" << exclusive.path() << "\nCOM6=" << lockedText.path()
            << "\nCOM7=" << lockedBinary.path() << "\nCOM8=" << staleLocked.path() << "\n";
        for (int n = 9; n <= 16; ++n) out << "COM" << n << "=/nonexistent/tty" << n << "\n";
        // The stored port is the one the user may not open: restoring it is silent.
        out << "[ArduSerCom]\nComPort=1\nOpened=1\n";
    }

    void unprivilegedUserFindsDeniedAndHeldPortsBusy() {
        const UnprivilegedRun user(QStringLiteral(BJT_LINK_HELPER));
        QVERIFY2(user.ready(), "as root, this test needs setpriv and the user nobody");
        if (::geteuid() == 0) QVERIFY(user.switchesUser());

        // A second instance of the program, as the same user, holds COM4.
        auto holder = user.start({"hold", program, "4"});
        QVERIFY(holder->waitForStarted(10000));
        QStringList held;
        while (!held.contains("held 4") && holder->waitForReadyRead(30000))
            while (holder->canReadLine()) held << QString::fromUtf8(holder->readLine()).chopped(1);
        QVERIFY2(held.contains("held 4"),
                 qPrintable(held.join("\n") + holder->readAllStandardError()));

        QString errors;
        const QStringList lines =
            user.run({"ports", program, "1", "3", "4", "5", "6", "7", "8", "2"}, &errors);
        holder->closeWriteChannel();
        QVERIFY(holder->waitForFinished(10000));

        const QStringList expected{
            "restored open=0 connesso=0",
            "entry 1 busy",
            "entry 2 free",
            "entry 3 busy",
            "entry 4 busy",
            "entry 5 busy",
            "entry 6 busy",
            "entry 7 busy",
            "entry 8 free",
            "error: " + QString(kCantOpen).arg(1),
            "pick 1 open=0",
            "error: " + QString(kCantOpen).arg(3),
            "pick 3 open=0",
            "error: " + QString(kCantOpen).arg(4),
            "pick 4 open=0",
            "error: " + QString(kCantOpen).arg(5),
            "pick 5 open=0",
            "error: " + QString(kCantOpen).arg(6),
            "pick 6 open=0",
            "error: " + QString(kCantOpen).arg(7),
            "pick 7 open=0",
            "pick 8 open=1",
            "pick 2 open=1",
        };
        QVERIFY2(lines == expected,
                 qPrintable("got:\n" + lines.join("\n") + "\nstderr:\n" + errors));
    }

    // Root may open the device it owns, yet the holds of other processes keep their ports busy
    // for it too: the same chooser with one difference.
    void rootFindsOnlyTheHeldPortsBusy() {
        if (::geteuid() != 0) QSKIP("only root may open a device closed to others");
        QProcess helper;
        helper.start(QStringLiteral(BJT_LINK_HELPER),
                     {"ports", program, "3", "5", "6", "7", "8", "1"});
        QVERIFY(helper.waitForFinished(60000));
        const QStringList lines =
            QString::fromUtf8(helper.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QStringList expected{
            "restored open=1 connesso=1",
            "entry 1 free",  // listed before the restore opened it
            "entry 2 free",
            "entry 3 busy",
            "entry 4 free",
            "entry 5 busy",  // TIOCEXCL, which root passes
            "entry 6 busy",
            "entry 7 busy",
            "entry 8 free",  // its lock's process has ended
            "error: " + QString(kCantOpen).arg(3),
            "pick 3 open=0",
            "error: " + QString(kCantOpen).arg(5),
            "pick 5 open=0",
            "error: " + QString(kCantOpen).arg(6),
            "pick 6 open=0",
            "error: " + QString(kCantOpen).arg(7),
            "pick 7 open=0",
            "pick 8 open=1",
            "pick 1 open=1",
        };
        QVERIFY2(lines == expected,
                 qPrintable("got:\n" + lines.join("\n") + "\n" + helper.readAllStandardError()));
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
