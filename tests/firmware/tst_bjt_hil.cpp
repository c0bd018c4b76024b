// bjt-hil as a whole: the firmware reading the test circuit model in simulated time, the
// real-time clock, and the executable serving its pty until it is told to stop.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <thread>

#include "firmware/hil/model_circuit.h"
#include "tests/firmware/board_rig.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

namespace {

QByteArray digit(int v) { return QByteArray(1, char((0x30 + v) & 0xFF)); }
QByteArray raw(int v) { return QByteArray(1, char(v)); }

// The bootloader's protocol (STK500v1): a command, then its end mark; it answers in sync, then
// ok.
const QByteArray kGetSync("0 ");
const QByteArray kLeaveProgramming("Q ");
const QByteArray kInSyncOk("\x14\x10");

bjthil::HilOptions throughBootloader(const TestFolder& dir, bjthil::Clock clock) {
    bjthil::HilOptions options;
    options.firmware = BJT_FIRMWARE_ELF;
    options.bootloader = BJT_BOOTLOADER_HEX;
    options.resetOnOpen = true;
    options.linkPath = dir.filePath("board").toStdString();
    options.clock = clock;
    return options;
}

bjtsim::CircuitParams quietCircuit(double supply = 5.0) {
    bjtsim::CircuitParams p;
    p.noise = false;
    p.supply = supply;
    return p;
}

}  // namespace

class tst_BjtHil : public QObject {
    Q_OBJECT

private slots:
    // Settled readings of all six channels are what the model says for the two duties.
    void readsTheCircuitModel_data() {
        QTest::addColumn<int>("dutyVU");
        QTest::addColumn<int>("dutyVI");
        QTest::newRow("both off") << 0 << 0;
        QTest::newRow("active region") << 200 << 60;
        QTest::newRow("half and high base") << 128 << 200;
        QTest::newRow("both full") << 255 << 255;
        QTest::newRow("base only") << 0 << 255;
    }
    void readsTheCircuitModel() {
        QFETCH(int, dutyVU);
        QFETCH(int, dutyVI);
        BoardRig rig(std::make_unique<bjthil::ModelCircuit>(quietCircuit()));
        QCOMPARE(rig.exchange("U" + digit(3) + raw(dutyVU)), QByteArray("K"));
        QCOMPARE(rig.exchange("U" + digit(5) + raw(dutyVI)), QByteArray("K"));
        QCOMPARE(rig.board().duty(3), dutyVU);
        QCOMPARE(rig.board().duty(5), dutyVI);
        rig.board().advance(1.0);

        const bjtsim::CircuitModel reference(quietCircuit());
        const bjtsim::OperatingPoint op =
            reference.operatingPoint(uint8_t(dutyVU), uint8_t(dutyVI));
        for (int ch = 0; ch < 6; ++ch) {
            const double volts = ch < 4    ? bjtsim::channelVolts(op, ch)
                                 : ch == 4 ? reference.params().channel4Volts
                                           : reference.params().channel5Volts;
            const int expected = reference.countOf(volts);
            const int got = wire::wholeCountOf(rig.exchange("A" + digit(ch)));
            QVERIFY2(
                std::abs(got - expected) <= 1,
                qPrintable(QString("channel %1: %2, model %3").arg(ch).arg(got).arg(expected)));
        }
    }

    void bandgapAtTheSupply_data() {
        QTest::addColumn<int>("supplyMillivolts");
        QTest::addColumn<int>("count");  // floor(1100 mV * 1023 / supply)
        QTest::newRow("4.6 V") << 4600 << 244;
        QTest::newRow("5.0 V") << 5000 << 225;
        QTest::newRow("5.1 V") << 5100 << 220;
    }
    // Channel 14 reads the chip's own 1.1 V reference against its supply, the converter's
    // reference, after the conversions it settles in; the circuit's inputs still read their
    // counts, and the channels past the inputs and past it stay unanswered.
    void bandgapAtTheSupply() {
        QFETCH(int, supplyMillivolts);
        QFETCH(int, count);
        const double supply = supplyMillivolts / 1000.0;
        BoardRig rig(std::make_unique<bjthil::ModelCircuit>(quietCircuit(supply)),
                     uint32_t(supplyMillivolts));
        const uint64_t before = rig.board().conversions();
        QCOMPARE(wire::wholeCountOf(rig.exchange("A>")), count);
        QVERIFY(rig.board().conversions() - before > 1);
        // The next ordinary read selects its own channel again: channel 5's fixed 5 V is full
        // scale up to a 5 V supply.
        const bjtsim::CircuitModel reference(quietCircuit(supply));
        QCOMPARE(wire::wholeCountOf(rig.exchange("A" + digit(5))),
                 int(reference.countOf(reference.params().channel5Volts)));
        QCOMPARE(wire::wholeCountOf(rig.exchange("A>")), count);
        for (int channel : {6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 255})
            QCOMPARE(rig.exchange("A" + digit(channel)), QByteArray());
    }

    void fullScaleWhateverTheSupply_data() {
        QTest::addColumn<int>("supplyMillivolts");
        QTest::newRow("4.6 V") << 4600;
        QTest::newRow("5.0 V") << 5000;
        QTest::newRow("5.1 V") << 5100;
    }
    // The pins' high level is the converter's reference: VU at duty 255 reads full scale and
    // at duty 128 half of it, whatever the supply.
    void fullScaleWhateverTheSupply() {
        QFETCH(int, supplyMillivolts);
        BoardRig rig(
            std::make_unique<bjthil::ModelCircuit>(quietCircuit(supplyMillivolts / 1000.0)),
            uint32_t(supplyMillivolts));
        QCOMPARE(rig.exchange("U" + digit(3) + raw(255)), QByteArray("K"));
        rig.board().advance(0.2);
        QCOMPARE(wire::wholeCountOf(rig.exchange("A" + digit(0))), 1023);
        QCOMPARE(rig.exchange("U" + digit(3) + raw(128)), QByteArray("K"));
        rig.board().advance(0.2);
        QCOMPARE(wire::wholeCountOf(rig.exchange("A" + digit(0))), 514);
    }

    // The drive reaches the circuit at the simulated moment it is written: the base filter
    // has barely moved 10 ms later and has settled after 600 ms.
    void driveSettlesInSimulatedTime() {
        BoardRig rig(std::make_unique<bjthil::ModelCircuit>(quietCircuit()));
        QCOMPARE(rig.exchange("U" + digit(5) + raw(200), 0.010), QByteArray("K"));
        const int early = wire::wholeCountOf(rig.exchange("A" + digit(2)));
        rig.board().advance(0.600);
        const int settled = wire::wholeCountOf(rig.exchange("A" + digit(2)));
        const bjtsim::CircuitModel reference(quietCircuit());
        QVERIFY2(early >= 0 && early < settled / 2, qPrintable(QString::number(early)));
        QVERIFY(std::abs(settled - reference.countOf(reference.dutyVolts(200))) <= 1);
    }

    // At real time the simulation never runs ahead of the wall clock, and a command still
    // gets its answer well within the program's 500 ms.
    void realTimeClock() {
        TestFolder dir;
        bjthil::HilOptions options;
        options.firmware = BJT_FIRMWARE_ELF;
        options.linkPath = dir.filePath("board").toStdString();
        options.clock = bjthil::Clock::RealTime;
        bjthil::HilBoard board(options,
                               std::make_unique<FixedCircuit>(std::array<uint16_t, 8>{321}));
        HostLine line;
        QVERIFY(line.open(QString::fromStdString(options.linkPath)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.drain();  // the firmware's "R", if the bridge saw the line open before it
        QVERIFY(line.write("A" + digit(0)));
        QCOMPARE(wire::wholeCountOf(line.read(2, 500)), 321);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double sim = board.seconds(), wall = board.wallSeconds();
        QVERIFY2(sim <= wall + 0.005, qPrintable(QString("%1 s in %2 s").arg(sim).arg(wall)));
        QVERIFY2(sim >= 0.1 * wall, qPrintable(QString("%1 s in %2 s").arg(sim).arg(wall)));
    }

    void executableServesUntilTerminated() {
        TestFolder dir;
        const QString link = dir.filePath("board");
        QProcess hil;
        hil.start(BJT_HIL, {"--link", link, "--firmware", BJT_FIRMWARE_ELF, "--no-noise"});
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        HostLine line;
        QVERIFY(line.open(link));
        // The opening restarted the chip: its bootloader waits, then the sketch says so. A
        // reply takes milliseconds; a loaded host can hold bjt-hil back for seconds.
        QCOMPARE(line.read(1, 20000), QByteArray("R"));
        QVERIFY(line.write("A" + digit(0)));
        QCOMPARE(wire::wholeCountOf(line.read(2, 10000)), 0);
        QVERIFY(line.write("U" + digit(3) + raw(255)));
        QCOMPARE(line.read(1, 10000), QByteArray("K"));
        // The collector supply charges up to full scale.
        QTRY_VERIFY_WITH_TIMEOUT(
            (line.write("A" + digit(0)), wire::wholeCountOf(line.read(2, 10000)) >= 1020), 30000);
        hil.terminate();
        QVERIFY(hil.waitForFinished(10000));
        QCOMPARE(hil.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hil.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(hil.readAllStandardOutput().contains("MHz"));
    }

    // --vcc is the chip's supply: channel 14 reads its bandgap against it, and the collector
    // supply still charges up to full scale; the circuit's resistors are taken too.
    void executableTakesItsSupply() {
        TestFolder dir;
        const QString link = dir.filePath("board");
        QProcess hil;
        hil.start(BJT_HIL, {"--link", link, "--firmware", BJT_FIRMWARE_ELF, "--no-noise", "--vcc",
                            "4.6", "--rc", "335", "--rb", "55100"});
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        HostLine line;
        QVERIFY(line.open(link));
        QCOMPARE(line.read(1, 20000), QByteArray("R"));
        QVERIFY(line.write("A>"));
        QCOMPARE(wire::wholeCountOf(line.read(2, 10000)), 244);
        QVERIFY(line.write("U" + digit(3) + raw(255)));
        QCOMPARE(line.read(1, 10000), QByteArray("K"));
        QTRY_VERIFY_WITH_TIMEOUT(
            (line.write("A" + digit(0)), wire::wholeCountOf(line.read(2, 10000)) == 1023), 30000);
        hil.terminate();
        QVERIFY(hil.waitForFinished(10000));
        QCOMPARE(hil.exitCode(), 0);
    }

    // Through the board's bootloader, as an Uno's fuses start it: the opening restarts the
    // chip, the bootloader waits for an upload until its watchdog runs out, and then the
    // sketch starts, says it is ready and answers.
    void opensThroughTheBootloader_data() {
        QTest::addColumn<QByteArray>("stray");
        QTest::addColumn<double>("earliest");  // seconds from the opening to the sketch's "R"
        QTest::addColumn<double>("latest");
        QTest::newRow("nothing sent: its timeout") << QByteArray() << 1.3 << 1.5;
        // Bytes that are none of its commands make it start the sketch at once.
        QTest::newRow("stray bytes: at once") << QByteArray("XY") << 0.3 << 0.5;
    }
    void opensThroughTheBootloader() {
        QFETCH(QByteArray, stray);
        QFETCH(double, earliest);
        QFETCH(double, latest);
        QTemporaryDir dir;
        bjthil::HilOptions options;
        options.firmware = BJT_FIRMWARE_ELF;
        options.bootloader = BJT_BOOTLOADER_HEX;
        options.resetOnOpen = true;
        options.linkPath = dir.filePath("board").toStdString();
        options.clock = bjthil::Clock::Stepped;
        bjthil::HilBoard board(options, std::make_unique<bjthil::ModelCircuit>(quietCircuit()));
        board.advance(0.5);
        // At power-on the bootloader starts the sketch at once; nobody heard it.
        QCOMPARE(board.bytesFromFirmware(), uint64_t(1));
        HostLine line;
        QVERIFY(line.open(QString::fromStdString(options.linkPath)));
        QTRY_VERIFY(board.lineHolders() > 0);
        if (!stray.isEmpty()) {
            board.advance(0.050);  // the bootloader listens from its first microseconds
            QVERIFY(line.write(stray));
        }
        while (board.bytesFromFirmware() < 2 && board.seconds() < 5) board.advance(0.002);
        QVERIFY(board.lastOpenResetSeconds() >= 0.5);
        const double away = board.seconds() - board.lastOpenResetSeconds();
        qInfo("the sketch said it was ready %.3f s after the opening", away);
        QVERIFY2(away >= earliest && away <= latest, qPrintable(QString::number(away)));
        QCOMPARE(line.read(1, 10000), QByteArray("R"));
        QVERIFY(line.write("A" + digit(5)));
        while (board.bytesFromFirmware() < 4 && board.seconds() < 6) board.advance(0.001);
        QCOMPARE(wire::wholeCountOf(line.read(2, 10000)), 1023);
        QVERIFY(!board.halted());
    }

    // Free-running, the chip may outrun the wall clock, but the bootloader's wait after an
    // opening still lasts its real time (1.4 s simulated), or a flasher's first sync, sent on
    // the wall clock, would come after it.
    void bootloaderWaitsItsRealTime() {
        TestFolder dir;
        bjthil::HilBoard board(throughBootloader(dir, bjthil::Clock::FreeRunning),
                               std::make_unique<FixedCircuit>(std::array<uint16_t, 8>{}));
        QVERIFY(board.waitUntil(0.2, std::chrono::milliseconds(10000)));
        HostLine line;
        QElapsedTimer sinceOpening;
        QVERIFY(line.open(QString::fromStdString(board.linkPath())));
        sinceOpening.start();
        QCOMPARE(line.read(1, 20000), QByteArray("R"));
        const qint64 away = sinceOpening.elapsed();
        qInfo("the sketch said it was ready %lld ms of wall time after the opening", away);
        QVERIFY2(away >= 1300, qPrintable(QString::number(away)));
    }

    // Bytes written at once after an opening reach the chip that the opening restarted, never
    // the program that ran before it: the answer follows the restarted sketch's "R".
    void bytesAfterAnOpeningReachTheRestartedChip() {
        TestFolder dir;
        bjthil::HilOptions options;
        options.firmware = BJT_FIRMWARE_ELF;
        options.resetOnOpen = true;
        options.linkPath = dir.filePath("board").toStdString();
        bjthil::HilBoard board(options,
                               std::make_unique<FixedCircuit>(std::array<uint16_t, 8>{321}));
        QVERIFY(board.waitUntil(0.05, std::chrono::milliseconds(10000)));
        const QByteArray expected = "R" + wire::count(321);
        for (int i = 0; i < 20; ++i) {
            HostLine line;
            QVERIFY(line.open(QString::fromStdString(board.linkPath())));
            QVERIFY(line.write("A" + digit(0)));
            QCOMPARE(line.read(3, 5000), expected);
            line.close();
            QTRY_COMPARE(board.lineHolders(), 0);
        }
    }

    // Ending a programming session restarts the chip once, through the watchdog: the new
    // program starts once and says "R" once.
    void leavingTheBootloaderStartsTheSketchOnce() {
        TestFolder dir;
        bjthil::HilBoard board(throughBootloader(dir, bjthil::Clock::Stepped),
                               std::make_unique<FixedCircuit>(std::array<uint16_t, 8>{}));
        board.advance(0.5);
        const uint64_t resetsBefore = board.resets();
        HostLine line;
        QVERIFY(line.open(QString::fromStdString(board.linkPath())));
        QTRY_VERIFY(board.lineHolders() > 0);
        board.advance(0.050);
        for (const QByteArray& command : {kGetSync, kLeaveProgramming}) {
            const uint64_t sent = board.bytesFromFirmware();
            QVERIFY(line.write(command));
            while (board.bytesFromFirmware() < sent + 2 && board.seconds() < 5)
                board.advance(0.001);
            QCOMPARE(line.read(2, 10000), kInSyncOk);
        }
        board.advance(0.5);
        QCOMPARE(line.read(10, 200), QByteArray("R"));
        QCOMPARE(board.resets() - resetsBefore, uint64_t(2));  // the opening, the watchdog
    }

    void executableRefuses_data() {
        QTest::addColumn<QStringList>("args");  // @ the link, TEXT a text file, ELF a host ELF
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");  // a part of what it says on stderr, or empty
        QTest::newRow("no link") << QStringList{} << 2 << QString();
        QTest::newRow("link without a path") << QStringList{"--link"} << 2 << QString();
        QTest::newRow("unknown option") << QStringList{"--link", "@", "--fast"} << 2 << QString();
        QTest::newRow("no such firmware")
            << QStringList{"--link", "@", "--firmware", "/nonexistent/firmware.elf"} << 1
            << QString();
        QTest::newRow("a record's text as firmware")
            << QStringList{"--link", "@", "--firmware", "TEXT"} << 1
            << "bjt-hil: TEXT is not an ELF file";
        QTest::newRow("an ELF for another machine")
            << QStringList{"--link", "@", "--firmware", "ELF"} << 1
            << "is an ELF file for another machine";
        QTest::newRow("a folder as firmware") << QStringList{"--link", "@", "--firmware", "/"} << 1
                                              << "bjt-hil: / is not a regular file";
        QTest::newRow("a seed that is no number")
            << QStringList{"--link", "@", "--seed", "x"} << 2 << "bjt-hil: bad --seed";
        QTest::newRow("a seed past 32 bits")
            << QStringList{"--link", "@", "--seed", "4294967296"} << 2 << "bjt-hil: bad --seed";
        QTest::newRow("a supply past the chip's 5.5 V")
            << QStringList{"--link", "@", "--vcc", "6"} << 2 << "bjt-hil: bad --vcc";
        QTest::newRow("a supply with a comma")
            << QStringList{"--link", "@", "--vcc", "4,8"} << 2 << "bjt-hil: bad --vcc";
        QTest::newRow("a resistor of no ohms")
            << QStringList{"--link", "@", "--rc", "0"} << 2 << "bjt-hil: bad --rc";
    }
    void executableRefuses() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        TestFolder dir;
        const QString link = dir.filePath("board");
        const QString text = dir.filePath("q1.csv");
        QFile csv(text);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("VCE;IC;\n0.100;1.250;\n");
        csv.close();
        args.replaceInStrings("@", link);
        args.replaceInStrings("TEXT", text);
        args.replaceInStrings("ELF", QCoreApplication::applicationFilePath());
        QProcess hil;
        hil.start(BJT_HIL, args);
        QVERIFY(hil.waitForFinished(10000));
        QCOMPARE(hil.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(hil.readAllStandardError());
        QVERIFY2(err.contains(QString(says).replace("TEXT", text)), qPrintable(err));
        QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(tst_BjtHil)
#include "tst_bjt_hil.moc"
