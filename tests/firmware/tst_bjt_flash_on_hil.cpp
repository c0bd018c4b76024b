// bjt-flash onto bjt-hil, the simulated chip behind a bootloader: an empty chip and one with
// another program both end up running the shipped firmware; a chip without a bootloader is
// named for what it runs; and the bytes on the line are the same run after run.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "tests/firmware/host_line.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

namespace {

struct Flashed {
    int exitCode;
    QByteArray out, err;
    qint64 ms;
};

}  // namespace

class tst_BjtFlashOnHil : public QObject {
    Q_OBJECT
    QProcess hil;
    QString hilLog;

    // Its trace goes to a file: a pipe that nobody reads while bjt-flash runs would stop it.
    bool startHil(const QString& link, const QStringList& chip) {
        hilLog = link + ".log";
        hil.setStandardErrorFile(hilLog);
        hil.start(BJT_HIL, QStringList{"--link", link, "--no-noise", "--trace"} + chip);
        if (!hil.waitForStarted()) return false;
        QElapsedTimer t;
        t.start();
        while (!QFileInfo(link).isSymLink() && t.elapsed() < 10000) QTest::qWait(20);
        return QFileInfo(link).isSymLink();
    }
    // Stops bjt-hil; the bytes the chip received, in hex as its trace gives them.
    QByteArray stopHil() {
        hil.terminate();
        hil.waitForFinished(10000);
        QByteArray toChip;
        QFile log(hilLog);
        if (!log.open(QIODevice::ReadOnly)) return toChip;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const int arrow = line.indexOf("] -> ");
            if (arrow >= 0) toChip += QByteArray::fromHex(line.mid(arrow + 5).trimmed());
        }
        return toChip;
    }
    static Flashed flash(const QStringList& args, const QString& program = BJT_FLASH) {
        QProcess p;
        QElapsedTimer took;
        took.start();
        p.start(program, args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError(), took.elapsed()};
    }

private slots:
    void cleanup() {
        if (hil.state() != QProcess::NotRunning) {
            hil.kill();
            hil.waitForFinished(5000);
        }
    }

    void loadsTheShippedFirmware_data() {
        QTest::addColumn<QStringList>("chip");
        QTest::addColumn<QByteArray>("before");  // what the chip's program says at an opening
        QTest::newRow("an empty chip") << QStringList{"--empty"} << QByteArray();
        QTest::newRow("another program")
            << QStringList{"--firmware", BJT_OTHER_SKETCH_ELF} << QByteArray("old");
    }
    void loadsTheShippedFirmware() {
        QFETCH(QStringList, chip);
        QFETCH(QByteArray, before);
        TestFolder dir;
        QVERIFY(startHil(dir.boardPath(), chip));
        {
            HostLine line;
            QVERIFY(line.open(dir.boardPath()));
            const QByteArray heard = line.read(8, 2500);
            QVERIFY2(heard.startsWith(before) && !heard.contains('R'), heard.toHex().constData());
        }
        // The port as the program names it: COM1 of its configuration, beside bjt-flash with
        // the shipped image.
        const QString program = dir.filePath("bjt-flash");
        QVERIFY(QFile::copy(BJT_FLASH, program));
        QVERIFY(QFile::copy(BJT_FIRMWARE_HEX, dir.filePath("bjt-firmware.hex")));
        QVERIFY(dir.writeIni());
        const Flashed f = flash({"COM1"}, program);
        QVERIFY2(f.exitCode == 0, f.err.constData());
        qInfo("bjt-flash loaded it in %lld ms", f.ms);
        QVERIFY2(f.out.startsWith("bjt-flash: loaded and verified ") && f.out.count('\n') == 1,
                 f.out.constData());
        QVERIFY2(f.err.contains("writing 25% 50% 75% 100%\nverifying 25% 50% 75% 100%\n"),
                 f.err.constData());

        // The next opening restarts the chip into the new program, once.
        HostLine line;
        QVERIFY(line.open(dir.boardPath()));
        QCOMPARE(line.read(1, 10000), QByteArray("R"));
        QVERIFY(line.write("A5"));
        QCOMPARE(wire::wholeCountOf(line.read(2, 10000)), 1023);  // a spare input's pull-up
        QCOMPARE(line.read(1, 300), QByteArray());
        line.close();
        stopHil();
    }

    // A chip that starts its program at once: each failure named, in a few seconds.
    void refusesAChipWithoutBootloader_data() {
        QTest::addColumn<QStringList>("chip");
        QTest::addColumn<QString>("says");
        QTest::newRow("another program, no bootloader")
            << QStringList{"--firmware", BJT_OTHER_SKETCH_ELF, "--no-bootloader"}
            << "it sent 6f 6c 64";
        QTest::newRow("the firmware, no bootloader")
            << QStringList{"--no-bootloader"} << "the board runs the BJT firmware (it said \"R\")";
        QTest::newRow("the firmware, no reset on opening")
            << QStringList{"--no-reset"} << "the board runs the BJT firmware (it answered \"A0\")";
    }
    void refusesAChipWithoutBootloader() {
        QFETCH(QStringList, chip);
        QFETCH(QString, says);
        TestFolder dir;
        QVERIFY(startHil(dir.boardPath(), chip));
        if (chip.contains("--no-reset")) QTest::qWait(2500);  // past the first start's "R"
        const Flashed f = flash({dir.boardPath()});
        qInfo("%s", f.err.trimmed().split('\n').last().constData());
        QCOMPARE(f.exitCode, 1);
        QVERIFY2(f.err.contains("bjt-flash: no bootloader answers on " + dir.boardPath().toUtf8()),
                 f.err.constData());
        QVERIFY2(f.err.contains(says.toUtf8()), f.err.constData());
        QVERIFY(f.ms < 15000);
        stopHil();
    }

    void commandLineMistakes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("no port") << QStringList{} << 2 << QByteArray("usage: bjt-flash");
        QTest::newRow("a board we do not know")
            << QStringList{"--board", "mega", "/dev/null"} << 2
            << QByteArray("unknown board 'mega': one of uno, nano, nano-old");
        QTest::newRow("a damaged image") << QStringList{"/dev/null", "BAD"} << 2
                                         << QByteArray("bad.hex: line 1: checksum mismatch");
        QTest::newRow("a port that does not exist")
            << QStringList{"NOWHERE"} << 1 << QByteArray("no port ");
    }
    void commandLineMistakes() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        TestFolder dir;
        QFile bad(dir.filePath("bad.hex"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(":0100000042BE\n:00000001FF\n");
        bad.close();
        args.replaceInStrings("BAD", bad.fileName());
        args.replaceInStrings("NOWHERE", dir.filePath("nowhere"));
        const Flashed f = flash(args);
        QCOMPARE(f.exitCode, status);
        QVERIFY2(f.err.contains(says), f.err.constData());
        QVERIFY(f.out.isEmpty());
    }

    // Each run onto a fresh empty chip sends the chip the same bytes.
    void fiveRunsSendTheSameBytes() {
        QByteArray first;
        QList<qint64> times;
        for (int run = 0; run < 5; ++run) {
            TestFolder dir;
            QVERIFY(startHil(dir.boardPath(), {"--empty"}));
            const Flashed f = flash({dir.boardPath()});
            QVERIFY2(f.exitCode == 0, f.err.constData());
            times << f.ms;
            const QByteArray sent = stopHil();
            QVERIFY(sent.size() > 2764);  // the image, with the commands around its pages
            if (run == 0) first = sent;
            QCOMPARE(sent.toHex(), first.toHex());
        }
        qInfo("bjt-flash onto an empty chip, 5 runs: %lld %lld %lld %lld %lld ms", times[0],
              times[1], times[2], times[3], times[4]);
    }
};

QTEST_GUILESS_MAIN(tst_BjtFlashOnHil)
#include "tst_bjt_flash_on_hil.moc"
