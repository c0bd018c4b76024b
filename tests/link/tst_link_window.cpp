// The board link window: restoring and storing the configuration, "OK" and "Annulla", and
// the port chooser, against a pseudo-terminal named as COM1 in the configuration file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QtTest>

#include "tests/support/app_fixture.h"
#include "tests/support/opening_count.h"
#include "tests/support/scripted_board.h"

namespace {
// Returns an empty array when the file cannot be opened, so a check that some text is absent also
// passes with no file there.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
// Every port but COM1 named to a device that does not exist, so the machine's own ports
// do not enter the tests.
QString onlyCom1() {
    QString lines;
    // arg() fills both %1 marks with the same number, so n = 2 gives "COM2=/nonexistent/tty2". The
    // lines carry no section header and belong to whatever section the text before them opened.
    for (int n = 2; n <= 16; ++n) lines += QString("COM%1=/nonexistent/tty%1\n").arg(n);
    return lines;
}
}  // namespace

// Drives the link window through its real widgets and looks at what comes out: the port object,
// the chooser, the recorded errors and the bytes of the configuration file. A test first writes
// the file if it needs one, then calls createWindows(), which restores the stored port, and then
// clicks buttons or emits a pick. The order matters, because the file's settings take effect when
// the windows are made. init() gives each test and each data row its own fixture and scripted
// board, so no port state or error carries over.
class TestLinkWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    // Stands at the path that COM1 leads to. It is made from app->boardPath(), so the fixture has
    // to exist first.
    std::unique_ptr<ScriptedBoard> board;

    // Puts the COM lines first, then extra, then the stored link settings. Extra text may
    // therefore open sections of its own without cutting the COM lines off from theirs. An empty
    // arduSerCom leaves the whole [ArduSerCom] section out, which is not the same as a section
    // with zeros.
    void writeIni(const QString& arduSerCom, const QString& extra = QString()) {
        app->writeIni(onlyCom1() + extra +
                      (arduSerCom.isEmpty() ? QString() : "[ArduSerCom]\n" + arduSerCom));
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        // Every frame gets "K" back, so a command sent by the program finds an answer and does not
        // sit out its time limit.
        board->setResponder([](const QByteArray&) { return QByteArray("K"); });
    }
    // Drops the fixture before the board, so the far end of the line is still there while the
    // fixture is taken down. Left to the members' own destruction, the order would be the reverse.
    void cleanup() {
        app.reset();
        board.reset();
    }

    // With no file the window starts at port 0, closed and unticked, and starting alone neither
    // creates the file nor reports an error.
    void firstRunWithoutFile() {
        app->createWindows();
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), 0);
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(!FormArduSerCom->CheckBoxConnesso->isChecked());
        // No file shuts out the machine's own ports in this test, so the length of the list is not
        // checked, just that nothing in it is chosen.
        QCOMPARE(FormArduSerCom->AfPortComboBox1->HeldNumber(), 0);
        QCOMPARE(FormArduSerCom->AfPortComboBox1->currentIndex(), -1);
        QVERIFY(!QFile::exists(app->iniPath()));
        QVERIFY(app->errors.isEmpty());
    }

    // "OK" on a first run creates the file. The comparison is on the whole content, so an added
    // section or key would fail it too.
    void okWithNothingChosenStoresZeros() {
        app->createWindows();
        FormArduSerCom->Show();
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QCOMPARE(fileBytes(app->iniPath()), QByteArray("[ArduSerCom]\nComPort=0\nOpened=0\n"));
        QVERIFY(!FormArduSerCom->isVisible());
    }

    // Each row is the body of [ArduSerCom], followed by the port number and the open state
    // expected after the start.
    void restoring_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("comNumber");
        QTest::addColumn<bool>("open");
        QTest::newRow("connected") << "ComPort=1\nOpened=1\n" << 1 << true;
        QTest::newRow("hex port") << "ComPort=0x5\nOpened=0\n" << 5 << false;
        // The number is held in 16 unsigned bits, so -1 wraps to 65536 - 1 = 65535. The missing
        // Opened key counts as closed.
        QTest::newRow("minus one") << "ComPort=-1\n" << 65535 << false;
        // Opened is read as a number, not as a word: "true" gives closed, while the 2 in the next
        // row gives open just as 1 does.
        QTest::newRow("Opened true reads as closed") << "ComPort=1\nOpened=true\n" << 1 << false;
        QTest::newRow("Opened 2 reads as open") << "ComPort=1\nOpened=2\n" << 1 << true;
        QTest::newRow("bad port text keeps 0") << "ComPort=one\nOpened=0\n" << 0 << false;
        // COM4 leads to a device that does not exist. The restore keeps the number, leaves the
        // port closed and reports nothing, although the file asked for an open port.
        QTest::newRow("absent stored port") << "ComPort=4\nOpened=1\n" << 4 << false;
    }
    // COM1 is the one port with a device behind it, so the rows that expect an open port all store
    // 1. The tick box has to follow the real state of the port, not the stored wish.
    void restoring() {
        QFETCH(QString, stored);
        QFETCH(int, comNumber);
        QFETCH(bool, open);
        writeIni(stored);
        app->createWindows();
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), comNumber);
        QCOMPARE(FormArduSerCom->AfComPort1->IsOpen(), open);
        QCOMPARE(FormArduSerCom->CheckBoxConnesso->isChecked(), open);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join("|")));
        // The chooser shows the stored port's entry when it is listed, else the first one;
        // a stored 0 is the number it already holds, so it shows none.
        QCOMPARE(FormArduSerCom->AfPortComboBox1->currentText(),
                 comNumber ? QString("COM 1") : QString());
    }

    // The chooser shows COM 1 here because COM4 is not listed, yet "OK" stores 4: the number comes
    // from the port, not from the entry on display. Opened turns to 0 because the failed restore
    // left the box unticked.
    void absentStoredPortIsStoredAgainByOk() {
        writeIni("ComPort=4\nOpened=1\n");
        app->createWindows();
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(fileBytes(app->iniPath()).contains("[ArduSerCom]\nComPort=4\nOpened=0\n"));
    }

    // Storing changes the value in place. The key Mine, the section Other, the COM lines and the
    // order of them all must come through byte for byte.
    void okKeepsOtherSectionsAndKeys() {
        writeIni("ComPort=1\nOpened=0\nMine=kept\n", "[Other]\nA=1\n");
        const QByteArray before = fileBytes(app->iniPath());
        app->createWindows();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        // The copy is needed because replace() edits the array it is called on and before is
        // const. "Opened=0" occurs once in the text, so exactly one digit may differ.
        QCOMPARE(fileBytes(app->iniPath()), QByteArray(before).replace("Opened=0", "Opened=1"));
    }

    // Opening comes before storing, so a failed open leaves the file as it was. The window stays
    // up with the box still ticked, and the user can choose another port and try again.
    void okThatCannotOpenShowsTheErrorAndWritesNothing() {
        writeIni("ComPort=5\nOpened=0\n");
        const QByteArray before = fileBytes(app->iniPath());
        app->createWindows();
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        // The whole list is compared, so a second message for the same failure would fail the
        // test. The space at the end belongs to the text.
        QCOMPARE(app->errors, QStringList{"Invalid port number (COM5) - AfComPort1 "});
        QCOMPARE(fileBytes(app->iniPath()), before);
        QVERIFY(FormArduSerCom->isVisible());
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
    }

    // A port named to something that is no serial line: the box says what it is.
    void okOnAFileThatIsNoSerialDeviceSaysWhat_data() {
        // The data function runs before init() has made the fixture, so the folder's path is not
        // known yet. The word FOLDER holds its place in both columns until the test body swaps it.
        QTest::addColumn<QString>("device");  // FOLDER for the test's folder
        QTest::addColumn<QString>("error");
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "Can't open device COM17 (/dev/null is not a serial "
                                      "device) - AfComPort1 ";
        QTest::newRow("a regular file")
            << "FOLDER/q1.csv"
            << "Can't open device COM17 (FOLDER/q1.csv is a regular file, not a serial device) "
               "- AfComPort1 ";
        QTest::newRow("a folder") << "FOLDER"
                                  << "Can't open device COM17 (FOLDER is a folder, not a serial "
                                     "device) - AfComPort1 ";
    }
    // Uses COM17 because onlyCom1() names 2 to 16, so the device line has no rival in the file.
    // All rows run the same steps, and the regular file is created even where the row does not
    // point at it.
    void okOnAFileThatIsNoSerialDeviceSaysWhat() {
        QFETCH(QString, device);
        QFETCH(QString, error);
        QFile csv(app->dir.filePath("q1.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("VCE;IC;\n");
        csv.close();
        // Works in place and leaves "/dev/null" alone, since that row has no FOLDER in it.
        device.replace("FOLDER", app->dir.path());
        app->writeIni(QString("COM17=%1\n").arg(device) + onlyCom1() +
                      "[ArduSerCom]\nComPort=17\nOpened=0\n");
        app->createWindows();
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QCOMPARE(app->errors, QStringList{error.replace("FOLDER", app->dir.path())});
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(FormArduSerCom->isVisible());
    }

    // Starts from an open port so that "OK" has two things to do, close and store, and the second
    // one fails. The message names the file, and the window remains for another try.
    void okThatCannotWriteShowsTheErrorAndStaysOpen() {
        writeIni("ComPort=1\nOpened=1\n");
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        // The configuration file turns into a folder: it cannot be replaced.
        QFile::remove(app->iniPath());
        // The folder has to carry the very name that iniPath() ends in. Under another name the
        // store would succeed and no error would come.
        QVERIFY(QDir(app->dir.path()).mkdir("bjt.ini"));
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(false);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QCOMPARE(app->errors, QStringList{"Unable to write to " + app->iniPath()});
        QVERIFY(FormArduSerCom->isVisible());
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());  // the closing already done stays
    }

    // Leaving through Button3 applies nothing: the port stays closed and the file keeps its bytes.
    // The tick itself is not taken back, so the box can differ from the port's state after a
    // cancel.
    void annullaChangesNothing() {
        writeIni("ComPort=1\nOpened=0\n");
        const QByteArray before = fileBytes(app->iniPath());
        app->createWindows();
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button3, Qt::LeftButton);
        QVERIFY(!FormArduSerCom->isVisible());
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(FormArduSerCom->CheckBoxConnesso->isChecked());
        QCOMPARE(fileBytes(app->iniPath()), before);
    }

    // A pick connects without waiting for "OK", while the tick box stays as it was. The list is
    // then brought up to date, so the entry for the port just opened changes from Free to Busy.
    void pickOpensAtOnceAndMarksTheOwnPortBusy() {
        writeIni(QString());
        app->createWindows();
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QCOMPARE(chooser->count(), 1);
        QCOMPARE(chooser->EntryState(0), platform::PortState::Free);
        // The second argument makes no difference for a free entry. For a busy one it decides
        // between the grey of disabled text and another colour, as checked further down.
        QVERIFY(chooser->EntryTextColor(0, false) == chooser->EntryTextColor(0, true));
        // Setting the index from code does not emit activated() in Qt, so the signal is emitted by
        // hand to reach the handler of a real pick.
        emit chooser->activated(0);  // what a pick by mouse or keyboard emits
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), 1);
        QVERIFY(!FormArduSerCom->CheckBoxConnesso->isChecked());
        QCOMPARE(chooser->currentText(), QString("COM 1"));
        QCOMPARE(chooser->EntryState(0), platform::PortState::Busy);
        const QColor grey = chooser->palette().color(QPalette::Disabled, QPalette::Text);
        QCOMPARE(chooser->EntryTextColor(0, false), grey);
        QVERIFY(chooser->EntryTextColor(0, true) != grey);
        QVERIFY(!fileBytes(app->iniPath()).contains("ArduSerCom"));  // a pick writes no file
        // "OK" with "Connesso" unticked closes it again and stores the picked number.
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QVERIFY(fileBytes(app->iniPath()).contains("[ArduSerCom]\nComPort=1\nOpened=0\n"));
    }

    // A failed pick does not fall back to the earlier connection: COM1 is given up, the port ends
    // closed, and both the port and the chooser stay on the number picked.
    void pickThatFailsShowsTheErrorAndKeepsTheNumber() {
        // COM2 exists but another holder has it locked.
        ScriptedBoard other(app->dir.filePath("other"));
        // onlyCom1() names COM2 as well, with a device that does not exist. The test's own line
        // stands first and is the one that counts, which is why the list below has two entries and
        // not one.
        app->writeIni(QString("COM2=%1\n").arg(app->dir.filePath("other")) + onlyCom1());
        const int fd = ::open(app->dir.filePath("other").toLocal8Bit().constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        // A flock() lock belongs to one opening of the file, not to the process, so this
        // descriptor shuts out the port object even though both live in the same program. It is
        // taken before createWindows(), so it is in force when the list is made.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        app->createWindows();
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QCOMPARE(chooser->count(), 2);
        const int busyIndex = chooser->findText("COM 2");
        QCOMPARE(chooser->EntryState(busyIndex), platform::PortState::Busy);
        // Connected to COM1 first, then a pick of the held COM2.
        emit chooser->activated(chooser->findText("COM 1"));
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        // The lock must still be held at this point. Closing fd releases it, so the close comes
        // after this pick.
        emit chooser->activated(busyIndex);
        ::close(fd);
        QCOMPARE(app->errors, QStringList{"Can't open device COM2 - AfComPort1 "});
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), 2);
        QCOMPARE(chooser->currentText(), QString("COM 2"));
    }

    // The section "Ports" is read when the window is made: it names COM1's device (its key in
    // any case) and can name one for a number beyond the chooser's 16; a later change of the
    // file does not move a port.
    void portsSectionReadWhenTheWindowIsMade() {
        // A second board, so that DevicePath() can tell COM17's device from COM1's.
        ScriptedBoard far(app->dir.filePath("far"));
        // Lower case and spaces around the equals sign are deliberate: the key must still match
        // COM17.
        app->writeIni(QString("com17 = %1\n").arg(app->dir.filePath("far")) + onlyCom1() +
                      "[ArduSerCom]\nComPort=17\nOpened=1\n");
        app->createWindows();
        auto* port = FormArduSerCom->AfComPort1;
        QVERIFY(port->IsOpen());
        QCOMPARE(port->DevicePath(), app->dir.filePath("far"));
        QCOMPARE(FormArduSerCom->AfPortComboBox1->count(), 1);  // COM1 only: 17 is not listed
        QVERIFY(app->errors.isEmpty());

        // Were the section read again on a pick, COM1 would now lead to a missing device and the
        // next step would report an error.
        app->writeIni(QString("COM1=/nonexistent/moved\n"));
        // Index 0 is COM 1, the one entry listed. The pick moves the open port from 17 to 1.
        emit FormArduSerCom->AfPortComboBox1->activated(0);
        QVERIFY(port->IsOpen());
        QCOMPARE(port->DevicePath(), app->boardPath());
        QVERIFY(app->errors.isEmpty());
    }

    // The restore at start, a pick and "OK" with "Connesso" each open the device once;
    // building the list (at start and after each pick) opens nothing, not the program's own
    // port and not a second board on another port.
    void oneOpeningPerConnectionNoneForTheList() {
        ScriptedBoard other(app->dir.filePath("other"));
        app->writeIni(QString("COM2=%1\n").arg(app->dir.filePath("other")) + onlyCom1() +
                      "[ArduSerCom]\nComPort=1\nOpened=1\n");
        // canonicalFilePath() resolves links, so the count is kept on the device itself and not on
        // the path that leads to it. Both counters must exist before createWindows(), or the
        // opening at start would be missed.
        OpeningCount mine(QFileInfo(app->boardPath()).canonicalFilePath());
        OpeningCount theirs(QFileInfo(app->dir.filePath("other")).canonicalFilePath());
        QVERIFY(mine.isValid() && theirs.isValid());

        app->createWindows();
        auto* port = FormArduSerCom->AfComPort1;
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QVERIFY(port->IsOpen());
        QCOMPARE(chooser->count(), 2);
        // The figures from take() are running totals: 1 after the restore, 2 after the pick, still
        // 2 after picking the same port again, and 3 after "OK".
        QCOMPARE(mine.take(), 1);

        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(false);
        // The port has to be closed first, because a pick of a port that is already open makes no
        // new opening and would prove nothing.
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(!port->IsOpen());
        emit chooser->activated(chooser->findText("COM 1"));
        QVERIFY(port->IsOpen());
        QCOMPARE(chooser->EntryState(chooser->findText("COM 1")), platform::PortState::Busy);
        QCOMPARE(mine.take(), 2);
        emit chooser->activated(chooser->findText("COM 1"));  // already open: no new opening
        QCOMPARE(mine.take(), 2);

        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(false);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(port->IsOpen());
        QCOMPARE(mine.take(), 3);

        // The list was built at start and again after the picks, and in all that time the other
        // board's device was not opened once, yet its entry is known to be free.
        QCOMPARE(theirs.take(), 0);
        QCOMPARE(chooser->EntryState(chooser->findText("COM 2")), platform::PortState::Free);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join("|")));
    }

    // Removing the board before the windows are made leaves COM1 without a device too, so the list
    // is empty. Selecting a number then keeps 0 held and no entry shown, instead of reaching for a
    // first entry that is not there.
    void noPortAtAll() {
        board.reset();
        writeIni(QString());
        app->createWindows();
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QCOMPARE(chooser->count(), 0);
        chooser->SelectPort(3);
        QCOMPARE(chooser->HeldNumber(), 0);
        QCOMPARE(chooser->currentIndex(), -1);
    }

    // Calls SelectPort() directly, with COM 1 as the single entry, to fix its rules apart from the
    // restore and the picks.
    void selectPortRules() {
        writeIni(QString());
        app->createWindows();
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        chooser->SelectPort(9);  // not listed: the first entry, holding its number
        QCOMPARE(chooser->HeldNumber(), 1);
        QCOMPARE(chooser->currentIndex(), 0);
        // Clears the shown entry while the held number stays 1. If the next call did any work, the
        // index would return to 0.
        chooser->setCurrentIndex(-1);
        chooser->SelectPort(1);  // the number held: nothing happens
        QCOMPARE(chooser->currentIndex(), -1);
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), 0);  // never touches the port
    }
    // An empty list says where ports come from: the devices listed by default, the section
    // "Ports" of the file the program reads, and the simulated board's --connect; a list with
    // ports says nothing more than before.
    void emptyListSaysWhereThePortsComeFrom_data() {
        QTest::addColumn<bool>("withBoard");
        QTest::newRow("no port") << false;
        QTest::newRow("the board on COM1") << true;
    }
    void emptyListSaysWhereThePortsComeFrom() {
        QFETCH(bool, withBoard);
        // Names COM1 as well, which onlyCom1() leaves out, so the row without a board has no port
        // at all. The section header is written here because the file is stored as it stands.
        QString ports = "[Ports]\n";
        for (int n = 1; n <= 16; ++n)
            ports += QString("COM%1=%2\n")
                         .arg(n)
                         .arg(n == 1 && withBoard ? app->boardPath()
                                                  : QString("/nonexistent/tty%1").arg(n));
        QVERIFY(app->dir.writeFile("bjt.ini", ports.toUtf8()));
        app->createWindows();
        FormArduSerCom->Show();
        // The click and the popup further down need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(FormArduSerCom));
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QCOMPARE(chooser->count(), withBoard ? 1 : 0);
        QCOMPARE(chooser->currentIndex(), -1);
        const QString hint = chooser->EmptyListHint();
        // Checked for both rows, since the hint's text can be asked for whether or not the list is
        // empty. The device names follow the numbers: COM 1 is ttyACM0, COM 8 is ttyACM7, COM 9 is
        // ttyUSB0 and COM 16 is ttyUSB7.
        for (const QString& part :
             {QString("Nessuna porta trovata."), QString("COM 1-8"), QString("/dev/ttyACM0"),
              QString("/dev/ttyACM7"), QString("COM 9-16"), QString("/dev/ttyUSB0"),
              QString("/dev/ttyUSB7"), QString("[Ports] di " + app->iniPath()),
              QString("bjt-board-sim --link PERCORSO --connect")})
            QVERIFY2(hint.contains(part), qPrintable(part + " not in: " + hint));
        // With a port listed, neither placeholder nor tooltip is set. The rest of the test is
        // about the empty list, so this row ends here.
        if (withBoard) {
            QCOMPARE(chooser->placeholderText(), QString());
            QCOMPARE(chooser->toolTip(), QString());
            return;
        }
        QCOMPARE(chooser->placeholderText(), QString("Nessuna"));
        QCOMPARE(chooser->toolTip(), hint);
        // Dropping the empty list down shows the hint in its place.
        QTest::mouseClick(chooser, Qt::LeftButton);
        auto* popup = qobject_cast<QLabel*>(QApplication::activePopupWidget());
        QVERIFY(popup);
        QCOMPARE(popup->text(), hint);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // Gives the popup time to be painted before the picture is taken.
        QTest::qWait(200);
        const QString shots = QString::fromUtf8(BJT_SCREENSHOTS);
        // QImage::save() does not create folders, so the path has to exist first.
        QDir().mkpath(shots);
        // The popup is a window of its own. Under xcb the whole screen is grabbed and includes it,
        // while on other platforms grab() draws the form alone.
        const QImage screen = QGuiApplication::platformName() == QLatin1String("xcb")
                                  ? FormArduSerCom->screen()->grabWindow(0).toImage()
                                  : FormArduSerCom->grab().toImage();
        QVERIFY(
            screen.save(shots + "/empty_port_list_" + QGuiApplication::platformName() + ".png"));
    }
};

// Makes a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestLinkWindow)
#include "tst_link_window.moc"
