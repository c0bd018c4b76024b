// The loader against a fake bootloader on a pty: what it writes is what the board keeps, and
// each way a load goes wrong ends soon with its own error and words.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "flash/any_board_load.h"
#include "flash/firmware_loader.h"
#include "pty/line_server.h"
#include "tests/flash/fake_bootloader.h"
#include "tests/support/test_folder.h"

// Runs flash::loadFirmware and flash::loadFirmwareOnAnyBoard on a pty path and compares the
// LoadResult's error and message, and with a fake bootloader often also what that fake stored or
// received. Qt Test calls a slot once per row added by the slot of the same name ending in _data,
// so most new cases are just a new row. The slots share only the image and kUno; each builds its
// own folder, and whatever answers on the line has to exist before the load starts. Registering
// LoadError as a metatype is what lets it be a column.
Q_DECLARE_METATYPE(flash::LoadError)

namespace {

// Three pages and a bit: the last page is padded.
QByteArray anImage() {
    // With 128-byte pages this makes 424 bytes. As 7 is odd, the values pass through all 256
    // before they repeat, and neighbouring pages differ: page 0 starts with 0x03, page 1 with 0x83
    // (128 * 7 + 3 = 0x383).
    QByteArray image;
    for (int i = 0; i < 3 * flash::kPageBytes + 40; ++i) image += char((i * 7 + 3) & 0xFF);
    return image;
}

// Copied during static initialisation, before main. The name has to be one that boardKindNamed
// knows, because its result is dereferenced straight away.
const flash::BoardKind kUno = *flash::boardKindNamed(QStringLiteral("uno"));

}  // namespace

class tst_FirmwareLoader : public QObject {
    Q_OBJECT

private slots:
    void loadsVerifiesAndSeesTheProgram() {
        // Declared before the board, so it is destroyed after it: the folder outlives the line.
        TestFolder dir;
        FakeBootloader board(dir.boardPath(), {});
        QList<flash::LoadProgress> steps;
        const flash::LoadResult r =
            flash::loadFirmware(dir.boardPath(), anImage(), kUno,
                                [&steps](const flash::LoadProgress& p) { steps << p; });
        QVERIFY2(r.ok(), qPrintable(r.message));
        // The result counts the image's own 424 bytes, not the 512 that reach the flash once the
        // last page is filled.
        QCOMPARE(r.bytes, anImage().size());
        QByteArray padded = anImage();
        // The image ends 40 bytes into its fourth page; the other 88 must be 0xFF, the value of
        // erased flash.
        padded.append(QByteArray(flash::kPageBytes - 40, '\xFF'));
        QCOMPARE(board.flash(), padded);
        // Every phase in order, writing and verifying each up to the whole image.
        QCOMPARE(steps.first().phase, flash::LoadProgress::Connecting);
        QCOMPARE(steps.last().phase, flash::LoadProgress::Starting);
        // Only the highest count per phase is kept, so the test does not depend on how often or in
        // what steps progress is reported.
        int writtenTo = 0, verifiedTo = 0;
        for (const flash::LoadProgress& p : steps) {
            if (p.phase == flash::LoadProgress::Writing) writtenTo = std::max(writtenTo, p.done);
            if (p.phase == flash::LoadProgress::Verifying)
                verifiedTo = std::max(verifiedTo, p.done);
        }
        QCOMPARE(writtenTo, anImage().size());
        QCOMPARE(verifiedTo, anImage().size());
        // Word addresses: the fourth page at word 0xC0.
        QVERIFY(board.received().contains(QByteArray("\x55\xC0\x00\x20", 4)));
    }

    // The first five columns are the fake's faults and the last two what the load must report. -1
    // in corruptAt or answerPages leaves that fault out, so a row normally sets a single one. In
    // says, %1 stands for the board's path, which is not known until the test has its folder.
    void failures_data() {
        QTest::addColumn<int>("corruptAt");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("answerPages");
        QTest::addColumn<bool>("programSilent");
        QTest::addColumn<bool>("vanishOnStart");
        QTest::addColumn<flash::LoadError>("error");
        QTest::addColumn<QString>("says");
        const QByteArray p328 = QByteArray("\x1E\x95\x0F", 3);
        // 0x123 is byte 291, in the third page (256 to 383). The message must give this byte
        // address, not the word address used on the wire.
        QTest::newRow("a page reads back changed")
            << 0x123 << p328 << -1 << false << false << flash::LoadError::VerifyMismatch
            << "verify failed on %1: the flash at 0x0123 holds";
        QTest::newRow("another chip") << -1 << QByteArray("\x1E\x95\x14", 3) << -1 << false << false
                                      << flash::LoadError::WrongChip
                                      << "reports the chip 1e 95 14, not an ATmega328P (1e 95 0f)";
        // Two pages are answered, so the third is the first to fail, and it starts at byte 2 * 128
        // = 0x0100.
        QTest::newRow("the bootloader goes away")
            << -1 << p328 << 2 << false << false << flash::LoadError::LostBootloader
            << "stopped answering while writing at 0x0100";
        QTest::newRow("the new program stays silent")
            << -1 << p328 << -1 << true << false << flash::LoadError::NoNewProgram
            << "the new program did not start: no \"R\"";
        // Not the image's fault: nothing may say it did not start.
        QTest::newRow("the board is unplugged as the program starts")
            << -1 << p328 << -1 << true << true << flash::LoadError::LostBoard
            << "written and verified on %1, then the board went away while the new program "
               "started (unplugged?)";
    }
    void failures() {
        QFETCH(int, corruptAt);
        QFETCH(QByteArray, signature);
        QFETCH(int, answerPages);
        QFETCH(bool, programSilent);
        QFETCH(bool, vanishOnStart);
        QFETCH(flash::LoadError, error);
        QFETCH(QString, says);
        TestFolder dir;
        // The faults are filled in by position, so this order must match the fields of
        // FakeBootloader::Faults. The speed is not listed and keeps its default.
        FakeBootloader board(dir.boardPath(),
                             {corruptAt, signature, answerPages, programSilent, vanishOnStart});
        QElapsedTimer took;
        took.start();
        const flash::LoadResult r = flash::loadFirmware(dir.boardPath(), anImage(), kUno);
        qInfo("%s after %lld ms", qPrintable(r.message), took.elapsed());
        QCOMPARE(r.error, error);
        QVERIFY2(r.message.contains(QString(says).replace("%1", dir.boardPath())),
                 qPrintable(r.message));
        // Bounds the whole load in milliseconds: a loader that reports the right error only after
        // a long series of retries still fails here.
        QVERIFY(took.elapsed() < 10000);
    }

    // No bootloader behind the line: the bytes that came back say which of three cases.
    void noBootloader_data() {
        QTest::addColumn<QByteArray>("ready");  // said at each opening
        QTest::addColumn<bool>("echoes");
        QTest::addColumn<flash::LoadError>("error");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << QByteArray() << false << flash::LoadError::NoAnswer
                                 << "nothing came back";
        QTest::newRow("the firmware's R")
            << QByteArray("R") << false << flash::LoadError::FirmwareAnswer
            << "the board runs the BJT firmware (it said \"R\")";
        // These are the loader's own first bytes coming back, so the row changes if the loader
        // opens its dialogue differently.
        QTest::newRow("an echo") << QByteArray() << true << flash::LoadError::ForeignAnswer
                                 << "it sent 30 20";
    }
    void noBootloader() {
        QFETCH(QByteArray, ready);
        QFETCH(bool, echoes);
        QFETCH(flash::LoadError, error);
        QFETCH(QString, says);
        TestFolder dir;
        pty::LineServer* server = nullptr;
        pty::LineServer::Handlers h;
        // The handlers are needed to construct the line, yet this one has to send through that
        // line. It therefore captures the pointer by reference and reads it only when bytes
        // arrive, by which time it has been set below.
        if (echoes) h.received = [&server](std::string_view b) { server->send(b); };
        pty::LineServer line(
            {QFile::encodeName(dir.boardPath()).toStdString(), ready.toStdString(), false}, h);
        server = &line;
        QElapsedTimer took;
        took.start();
        const flash::LoadResult r = flash::loadFirmware(dir.boardPath(), anImage(), kUno);
        qInfo("%s after %lld ms", qPrintable(r.message), took.elapsed());
        QCOMPARE(r.error, error);
        QVERIFY2(r.message.startsWith("no bootloader answers on " + dir.boardPath()),
                 qPrintable(r.message));
        QVERIFY2(r.message.contains(says), qPrintable(r.message));
        QVERIFY(took.elapsed() < 10000);
    }

    // A board nobody named: the Uno's speed first, then the old Nano's, whose bootloader hears
    // nothing at the Uno's. An image longer than the old Nano's program area is not tried there.
    void anUnnamedBoardIsTriedAtEachSpeed_data() {
        QTest::addColumn<int>("baud");  // the bootloader's
        QTest::addColumn<int>("imageBytes");
        QTest::addColumn<flash::LoadError>("error");
        QTest::addColumn<int>("connectings");  // the boards tried
        QTest::newRow("an Uno") << 115200 << 3 * flash::kPageBytes + 40 << flash::LoadError::None
                                << 1;
        QTest::newRow("an old Nano")
            << 57600 << 3 * flash::kPageBytes + 40 << flash::LoadError::None << 2;
        // One byte past the 0x7800 (30720) that the old Nano can take. The bootloader would answer
        // at 57600, but only the Uno is tried, hence one connecting and NoAnswer.
        QTest::newRow("an old Nano, an image past its boot section")
            << 57600 << 0x7800 + 1 << flash::LoadError::NoAnswer << 1;
    }
    void anUnnamedBoardIsTriedAtEachSpeed() {
        QFETCH(int, baud);
        QFETCH(int, imageBytes);
        QFETCH(flash::LoadError, error);
        QFETCH(int, connectings);
        TestFolder dir;
        FakeBootloader::Faults faults;
        faults.baud = baud;
        FakeBootloader board(dir.boardPath(), faults);
        QByteArray image = anImage();
        while (image.size() < imageBytes) image += anImage();
        // Cuts the repeated image to the exact size: for 30721 bytes the loop stops at 73 * 424 =
        // 30952. The shorter rows are already 424 bytes long and stay as they are.
        image.truncate(imageBytes);
        int tried = 0;
        const flash::LoadResult r = flash::loadFirmwareOnAnyBoard(
            dir.boardPath(), image, [&tried](const flash::LoadProgress& p) {
                // Connecting is reported once per board tried, which makes it the count of
                // attempts.
                if (p.phase == flash::LoadProgress::Connecting) ++tried;
            });
        QCOMPARE(r.error, error);
        QCOMPARE(tried, connectings);
        // Only the image's length is compared, because the flash also holds the padding of the
        // last page.
        if (r.ok()) QCOMPARE(board.flash().left(image.size()), image);
        if (!r.ok()) QCOMPARE(board.flash(), QByteArray());
    }

    // The fake's own speed holds: a named Uno's load does not reach an old Nano's bootloader.
    void aNamedBoardIsTriedAtItsSpeedOnly() {
        TestFolder dir;
        FakeBootloader::Faults faults;
        // The fake ignores what arrives at the Uno's 115200, so the load must end as if the line
        // were silent, without a second try at this speed.
        faults.baud = 57600;
        FakeBootloader board(dir.boardPath(), faults);
        const flash::LoadResult r = flash::loadFirmware(dir.boardPath(), anImage(), kUno);
        QCOMPARE(r.error, flash::LoadError::NoAnswer);
        QVERIFY2(r.message.contains("nothing came back"), qPrintable(r.message));
    }

    // The folder is fresh and nothing is created in it, so the path cannot exist. The whole
    // message is compared, including the hint about the plug.
    void anAbsentPortIsRefused() {
        TestFolder dir;
        QElapsedTimer took;
        took.start();
        const flash::LoadResult r = flash::loadFirmware(dir.filePath("nothing"), anImage(), kUno);
        qInfo("%s after %lld ms", qPrintable(r.message), took.elapsed());
        QCOMPARE(r.error, flash::LoadError::NoSuchPort);
        QCOMPARE(r.message, "no port " + dir.filePath("nothing") +
                                ": no such device (is the board plugged in?)");
    }

    // A path that names no serial line is said to be what it is, not a held or broken port.
    void aPathThatIsNoSerialDeviceIsRefused_data() {
        QTest::addColumn<QString>("path");  // FOLDER for the test's folder
        QTest::addColumn<QString>("says");
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "/dev/null is not a serial device";
        QTest::newRow("a regular file") << "FOLDER/q1.csv"
                                        << "FOLDER/q1.csv is a regular file, not a serial device";
        QTest::newRow("a folder") << "FOLDER"
                                  << "FOLDER is a folder, not a serial device";
    }
    void aPathThatIsNoSerialDeviceIsRefused() {
        QFETCH(QString, path);
        QFETCH(QString, says);
        TestFolder dir;
        // Made for each row, although only the regular file row names it.
        QFile file(dir.filePath("q1.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("VCE;IC;\n");
        file.close();
        path.replace("FOLDER", dir.path());
        const flash::LoadResult r = flash::loadFirmware(path, anImage(), kUno);
        QCOMPARE(r.error, flash::LoadError::PortUnusable);
        QCOMPARE(r.message, says.replace("FOLDER", dir.path()));
    }

    // Another program holds the line: nothing reaches the board.
    void aHeldPortIsRefused_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");  // BOARD is the line's path
        // flock runs the command only once it has the lock, so "held" on its output proves that
        // the lock is taken.
        QTest::newRow("a lock, as flock(1) takes it")
            << "flock" << QStringList{"BOARD", "sh", "-c", "echo held; sleep 30"};
        // The output is flushed because Python buffers what it writes to a pipe, and "held" would
        // otherwise stay unseen during the sleep.
        QTest::newRow("open for exclusive use (TIOCEXCL)")
            << "python3"
            << QStringList{"-c",
                           "import fcntl, os, sys, termios, time\n"
                           "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                           "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                           "print('held', flush=True)\n"
                           "time.sleep(30)",
                           "BOARD"};
    }
    void aHeldPortIsRefused() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        TestFolder dir;
        FakeBootloader board(dir.boardPath(), {});
        QProcess holder;
        holder.start(program, arguments.replaceInStrings("BOARD", dir.boardPath()));
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        // The expression is evaluated again at each poll, so the output is gathered in said in
        // case the word arrives in pieces. Loading before it has come would race with the holder.
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held"), 10000);
        QElapsedTimer took;
        took.start();
        const flash::LoadResult busy = flash::loadFirmware(dir.boardPath(), anImage(), kUno);
        qInfo("%s after %lld ms", qPrintable(busy.message), took.elapsed());
        // Stopped before the comparisons, since a failing QCOMPARE leaves the slot at once.
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(busy.error, flash::LoadError::PortBusy);
        QCOMPARE(busy.message, dir.boardPath() +
                                   " is held by another program: close the port "
                                   "there first");
        // Refusing is not enough: no byte may have gone out before the port was found busy.
        QVERIFY(board.received().isEmpty());
    }
};

// No GUI is needed, so this runs without a display; the application object still provides the
// event loop that QProcess and the QTRY macros rely on.
QTEST_GUILESS_MAIN(tst_FirmwareLoader)
#include "tst_firmware_loader.moc"
