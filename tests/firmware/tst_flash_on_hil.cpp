// The shipped firmware flashed as a user flashes a new board: Debian's avrdude, through the
// bootloader, onto bjt-hil started with an empty chip; the new program then runs.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "tests/firmware/host_line.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

class tst_FlashOnHil : public QObject {
    Q_OBJECT

private slots:
    void avrdudeFlashesAnEmptyChip() {
        TestFolder dir;
        const QString link = dir.boardPath();
        QProcess hil;
        hil.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        hil.start(BJT_HIL, {"--link", link, "--empty", "--no-noise"});
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);

        // An empty chip has no program to start: the opening is never answered with "R".
        {
            HostLine line;
            QVERIFY(line.open(link));
            const QByteArray heard = line.read(16, 2500);
            QVERIFY2(!heard.contains('R'), heard.toHex().constData());
        }

        QProcess avrdude;
        avrdude.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer took;
        took.start();
        avrdude.start(BJT_AVRDUDE, {"-c", "arduino", "-p", "m328p", "-b", "115200", "-P", link,
                                    "-U", QStringLiteral("flash:w:%1:i").arg(BJT_FIRMWARE_HEX)});
        QVERIFY(avrdude.waitForFinished(60000));
        const QByteArray log = avrdude.readAll();
        QVERIFY2(avrdude.exitStatus() == QProcess::NormalExit && avrdude.exitCode() == 0,
                 log.constData());
        qInfo("avrdude flashed and verified in %lld ms", took.elapsed());
        QVERIFY2(log.contains("verified"), log.constData());

        // The opening restarts the chip: the bootloader gives way to the new program.
        HostLine line;
        QVERIFY(line.open(link));
        QCOMPARE(line.read(1, 10000), QByteArray("R"));
        QVERIFY(line.write("A5"));
        QCOMPARE(wire::wholeCountOf(line.read(2, 10000)), 1023);  // a spare input's pull-up
        QCOMPARE(line.read(1, 300), QByteArray());                // once: no second start

        hil.terminate();
        QVERIFY(hil.waitForFinished(10000));
        QCOMPARE(hil.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_FlashOnHil)
#include "tst_flash_on_hil.moc"
