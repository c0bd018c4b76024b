// "Carica firmware" in the board link window, onto bjt-hil: the shipped image loaded through
// the bootloader while the window goes on, the port reopened, the new program answering; a
// chip without a bootloader is an error box, and the port is reopened all the same.
// BJT_SCREENSHOTS=FOLDER keeps a picture of the window during and after the load.
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "pty/line_server.h"
#include "tests/support/app_fixture.h"

class tst_FirmwareButton : public QObject {
    Q_OBJECT
    QProcess hil;

    void startHil(AppFixture& app, const QStringList& chip) {
        QVERIFY(QFile::copy(BJT_FIRMWARE_HEX, app.dir.filePath("bjt-firmware.hex")));
        hil.setStandardErrorFile(app.dir.filePath("hil.log"));
        hil.start(BJT_HIL, QStringList{"--link", app.boardPath(), "--no-noise"} + chip);
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app.boardPath()).isSymLink(), 10000);
    }
    static void keepPicture(const char* name) {
        const QString folder = qEnvironmentVariable("BJT_SCREENSHOTS");
        if (folder.isEmpty()) return;
        FormArduSerCom->grab().save(QDir(folder).filePath(QString(name) + ".png"));
    }

private slots:
    void cleanup() {
        if (hil.state() != QProcess::NotRunning) {
            hil.kill();
            hil.waitForFinished(5000);
        }
    }

    void loadsAnEmptyChip() {
        AppFixture app;
        startHil(app, {"--empty"});
        if (QTest::currentTestFailed()) return;
        app.writeConnectedIni();
        app.createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        FormArduSerCom->show();
        QVERIFY(QTest::qWaitForWindowExposed(FormArduSerCom));

        QSignalSpy finished(FormArduSerCom, &TFormArduSerCom::firmwareLoadFinished);
        // The event loop keeps running through the load: a timer beats all along.
        int beats = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, [&beats] { ++beats; });
        beat.start(20);
        QTest::mouseClick(FormArduSerCom->ButtonFirmware, Qt::LeftButton);
        QVERIFY(FormArduSerCom->FirmwareLoading());
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(!FormArduSerCom->ButtonFirmware->isEnabled());
        QVERIFY(FormArduSerCom->ProgressFirmware->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(FormArduSerCom->ProgressFirmware->value() >
                                     FormArduSerCom->ProgressFirmware->maximum() / 4,
                                 10000);
        keepPicture("firmware-loading");
        QVERIFY(finished.wait(20000));
        keepPicture("firmware-loaded");
        qInfo("loaded with %d beats of the event loop", beats);
        QVERIFY(beats >= 10);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY2(app.errors.isEmpty(), qPrintable(app.errors.join('|')));
        QVERIFY2(FormArduSerCom->LabelFirmware->text().startsWith("Firmware caricato e verificato"),
                 qPrintable(FormArduSerCom->LabelFirmware->text()));
        QCOMPARE(FormArduSerCom->ProgressFirmware->value(),
                 FormArduSerCom->ProgressFirmware->maximum());
        QVERIFY(FormArduSerCom->ButtonFirmware->isEnabled());

        // The port was open: it is again, and the restarted board runs the new program.
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        QTest::qWait(2600);                             // past the restart's "R" or its 2.5 s
        QCOMPARE(int(FormArduSerCom->RdAna(5)), 1023);  // a spare input's pull-up
        QVERIFY(FormArduSerCom->LastReadReplied());
        QVERIFY2(app.errors.isEmpty(), qPrintable(app.errors.join('|')));
    }

    void aChipWithoutBootloaderIsAnErrorBox() {
        AppFixture app;
        startHil(app, {"--no-bootloader"});
        if (QTest::currentTestFailed()) return;
        app.writeConnectedIni();
        app.createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QSignalSpy finished(FormArduSerCom, &TFormArduSerCom::firmwareLoadFinished);
        QElapsedTimer took;
        took.start();
        FormArduSerCom->loadFirmware();
        QVERIFY(finished.wait(20000));
        qInfo("refused after %lld ms", took.elapsed());
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(app.errors.size(), 1);
        QVERIFY2(app.errors.first().startsWith("Nessun bootloader risponde su " + app.boardPath() +
                                               ": la scheda esegue il firmware BJT"),
                 qPrintable(app.errors.first()));
        QCOMPARE(FormArduSerCom->LabelFirmware->text(), QString("Caricamento non riuscito."));
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
    }

    // Nothing behind COM1, or no COM1 at all: an error box says which, the window goes on.
    void refusals_data() {
        QTest::addColumn<bool>("line");  // a line that never answers, else no device
        QTest::addColumn<QString>("says");
        QTest::newRow("a silent line")
            << true << "Nessun bootloader risponde su %1: non è tornato nulla";
        QTest::newRow("no device") << false << "La porta %1 non esiste";
    }
    void refusals() {
        QFETCH(bool, line);
        QFETCH(QString, says);
        AppFixture app;
        QVERIFY(QFile::copy(BJT_FIRMWARE_HEX, app.dir.filePath("bjt-firmware.hex")));
        std::unique_ptr<pty::LineServer> silent;
        if (line)
            silent = std::make_unique<pty::LineServer>(
                pty::LineServer::Options{QFile::encodeName(app.boardPath()).toStdString(), "",
                                         false},
                pty::LineServer::Handlers{});
        app.writeIni("[ArduSerCom]\nComPort=1\nOpened=0\n");
        app.createWindows();
        QSignalSpy finished(FormArduSerCom, &TFormArduSerCom::firmwareLoadFinished);
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(FormArduSerCom->ButtonFirmware, Qt::LeftButton);
        QVERIFY(finished.wait(20000));
        // Both speeds tried on a silent line: the Uno's, then the old Nano's.
        qInfo("refused after %lld ms", took.elapsed());
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(app.errors.size(), 1);
        QVERIFY2(app.errors.first().startsWith(QString(says).replace("%1", app.boardPath())),
                 qPrintable(app.errors.first()));
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(FormArduSerCom->ButtonFirmware->isEnabled());
    }
};

QTEST_MAIN(tst_FirmwareButton)
#include "tst_firmware_button.moc"
