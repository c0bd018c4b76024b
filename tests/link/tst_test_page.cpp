// The page "Test" of the board link window, driven as a user would, over a real
// pseudo-terminal: "Read ADC" and "Auto", the pin text, "Set mode", "Read", "Write", the
// slider, the closed port, and reads refused while the main window samples.
#include <QtTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

namespace {

// The counts the scripted board gives for channels 0 to 5; both bytes of the reply matter.
const uint16_t kCounts[6] = {564, 1023, 256, 65535, 7, 300};

using wire::digit;
using wire::frame;

// One full pass of "Read ADC" as the board should receive it: "A" with the digits 0 to 5, in
// rising order. Longer runs are checked against it by index modulo 6, or modulo 4 for the main
// window, which reads channels 0 to 3 only.
QList<QByteArray> readAdcFrames() {
    QList<QByteArray> frames;
    for (int c = 0; c < 6; ++c) frames << frame('A', digit(c));
    return frames;
}

// A board that answers every command: the counts above, "K" to the writes and `level` to "I".
ScriptedBoard::Responder answering(QByteArray level = "0") {
    // The level is captured by copy, because the responder is called long after answering() has
    // returned.
    return [level](const QByteArray& f) -> QByteArray {
        if (f[0] == 'A') {
            // The channel digit is turned back into a number, so '5' (0x35) gives 5. Anything
            // outside 0 to 5 is answered with a count of 0, which keeps the index inside kCounts.
            const int c = uint8_t(f[1]) - 0x30;
            return wire::count((c >= 0 && c < 6) ? kCounts[c] : 0);
        }
        // An empty level is handed back as an empty reply, which the "no reply" row of the "Read"
        // test uses for a silent board.
        if (f[0] == 'I') return level;
        return "K";
    };
}

// The text is quoted exactly as typed, spaces included, so an empty field is expected to give "''
// is not a valid integer value".
QString notAnInteger(const QString& text) {
    return QString("'%1' is not a valid integer value").arg(text);
}

// Compared as a whole, so the trailing space counts.
const char* const kClosedPortRead = "Write data error [requested: 2, free: 0] - AfComPort1 ";

// The four actions that take the pin from the text of Edit1.
enum class PinAction { Slider, SetMode, Read, Write };
// Names the data rows. The switch has no default, so a compiler that warns about unhandled
// enumerators can point here when PinAction grows.
const char* actionName(PinAction a) {
    switch (a) {
        case PinAction::Slider:
            return "slider";
        case PinAction::SetMode:
            return "Set mode";
        case PinAction::Read:
            return "Read";
        case PinAction::Write:
            return "Write";
    }
    return "";
}
// The data functions loop over this array, so an action missing here is silently left untested. A
// new one also needs its case in actionName(), perform() and frameFor().
const PinAction kPinActions[] = {PinAction::Slider, PinAction::SetMode, PinAction::Read,
                                 PinAction::Write};

}  // namespace

// Needed for PinAction to travel through QTest::addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(PinAction)

class TestTestPage : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // A test uses one of the two boards: start() makes the scripted one, and the read-back test
    // makes the simulated one itself. Both sit on fx->boardPath(), so they must not be alive
    // together.
    std::unique_ptr<ScriptedBoard> board;
    std::unique_ptr<bjtsim::PtyBoard> sim;

    // Looked up afresh on each call, since the windows are created and destroyed again for every
    // test and a stored pointer would go stale.
    TFormArduSerCom* page() const { return FormArduSerCom; }
    // Channel 0 maps to Label1 and channel 5 to Label6. The index is not checked, so callers must
    // stay within 0 to 5.
    QLabel* label(int channel) const {
        QLabel* labels[] = {page()->Label1, page()->Label2, page()->Label3,
                            page()->Label4, page()->Label5, page()->Label6};
        return labels[channel];
    }
    QStringList labelTexts() const {
        QStringList texts;
        for (int c = 0; c < 6; ++c) texts << label(c)->text();
        return texts;
    }
    // Plants known captions, so that a test can tell a label the page has written from one it left
    // alone. The list must hold at least six texts.
    void setLabels(const QStringList& texts) {
        for (int c = 0; c < 6; ++c) label(c)->setText(texts[c]);
    }

    // The windows over the scripted board, the port open (restored from the configuration)
    // or closed, with the page "Test" in front.
    void start(bool connected) {
        // The board comes before the windows, because creating them with a connected configuration
        // opens the port on this path at once.
        board = std::make_unique<ScriptedBoard>(fx->boardPath());
        openWindows(connected);
    }
    // Kept apart from start() so that a test can put another board on the line first. A failed
    // check in here returns from this helper only; the calling test function carries on with the
    // failure recorded.
    void openWindows(bool connected) {
        if (connected)
            fx->writeConnectedIni();
        else
            fx->writeIni();
        // The configuration has to be written before this call, as the port is restored from it
        // while the windows are created; the next line already relies on the result.
        fx->createWindows();
        QCOMPARE(page()->AfComPort1->IsOpen(), connected);
        page()->Show();
        page()->PageControl1->setCurrentWidget(page()->TabSheet2);
        QVERIFY(QTest::qWaitForWindowExposed(page()));
    }

    // Types key by key, as a user would. The final comparison makes a field that drops or alters a
    // character fail here, rather than later as a puzzling frame. An empty text just leaves the
    // field cleared.
    void typePin(const QString& text) {
        page()->Edit1->clear();
        QTest::keyClicks(page()->Edit1, text);
        QCOMPARE(page()->Edit1->text(), text);
    }

    // Acts on the pin already in Edit1, so typePin() comes first. Its cases must match frameFor(),
    // which gives the bytes expected for the same action.
    void perform(PinAction action) {
        switch (action) {
            case PinAction::Slider:
                QTest::keyClick(page()->TrackBar1, Qt::Key_End);
                break;
            case PinAction::SetMode:
                QTest::mouseClick(page()->Button4, Qt::LeftButton);
                break;
            case PinAction::Read:
                QTest::mouseClick(page()->Button5, Qt::LeftButton);
                break;
            case PinAction::Write:
                QTest::mouseClick(page()->Button6, Qt::LeftButton);
                break;
        }
    }

    // The frame an action sends for a pin sent as `pinByte`, on a fresh page: the slider
    // moved to its right end, no mode chosen, CheckBox2 unticked.
    static QByteArray frameFor(PinAction action, char pinByte) {
        switch (action) {
            case PinAction::Slider:
                return frame('U', pinByte, char(0xFF));
            case PinAction::SetMode:
                // No mode chosen means index -1, and 0x30 - 1 is 0x2F, the character '/'.
                return frame('P', pinByte, '/');
            case PinAction::Read:
                return frame('I', pinByte);
            case PinAction::Write:
                return frame('O', pinByte, '0');
        }
        return {};
    }

    // The board's frames, waiting a little first so that a stray one would have arrived.
    QList<QByteArray> framesAfterSettling() {
        // qWait runs the event loop, so timers of the page keep firing during the pause and
        // whatever they send is included in the result.
        QTest::qWait(100);
        return board->frames();
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the captions, pin text or frames of another.
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() {
        // The windows go first, so the port closes before its line vanishes.
        fx->destroyWindows();
        // Usually one of the two pointers is empty; resetting an empty one does nothing, so a
        // single cleanup serves both kinds of test.
        board.reset();
        sim.reset();
        fx.reset();
    }

    // The click returns only when all six channels are read, but the reply waits run the event
    // loop, which lets a timer look at the page half way through.
    void readAdcFillsTheLabelsInChannelOrder() {
        start(true);
        board->setResponder(answering());
        // Six replies at 40 ms each stretch the pass to about 240 ms, enough for the 5 ms probe to
        // see several intermediate states.
        board->setDelayMs(40);
        setLabels({"-", "-", "-", "-", "-", "-"});
        QStringList expected;
        for (uint16_t n : kCounts) expected << QString::number(n);

        // Snapshots taken inside the reply waits, while the reads go on.
        QList<QStringList> seen;
        QList<bool> buttonEnabled;
        QTimer probe;
        probe.setInterval(5);
        // The lambda writes to locals by reference. The probe is declared after them and is
        // therefore destroyed before them.
        connect(&probe, &QTimer::timeout, [&] {
            seen << labelTexts();
            buttonEnabled << page()->Button1->isEnabled();
        });
        probe.start();
        QTest::mouseClick(page()->Button1, Qt::LeftButton);
        probe.stop();

        QCOMPARE(labelTexts(), expected);
        QCOMPARE(board->frames(), readAdcFrames());
        QVERIFY(page()->Button1->isEnabled());
        QVERIFY(!seen.isEmpty());
        QVERIFY(!buttonEnabled.contains(true));
        // Each label changes as soon as its channel is read: every snapshot is some channels
        // done, in order, and the rest untouched.
        QSet<int> progress;
        // With two channels done a snapshot reads 564, 1023, -, -, -, -, so done is 2 and labels 2
        // to 5 must still hold the dash. Had channel 3 been shown before channel 2, done would
        // stop at 2 and label 3 would fail the check.
        for (const QStringList& s : seen) {
            int done = 0;
            while (done < 6 && s[done] == expected[done]) ++done;
            for (int c = done; c < 6; ++c) QCOMPARE(s[c], QString("-"));
            progress << done;
        }
        // Labels filled all at once would give at most two distinct values, 0 and 6, so three
        // proves gradual updates. Asking for no more leaves room for a slow host that misses some
        // states.
        QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
        QVERIFY(fx->errors.isEmpty());
    }

    void silentBoardKeepsTheButtonDisabledAboutThreeSeconds() {
        start(true);  // no responder: the board never answers
        // The nines differ from the zeros expected at the end, so those zeros must have been
        // written by the timed-out reads.
        setLabels({"9", "9", "9", "9", "9", "9"});
        QElapsedTimer clock;
        QList<qint64> disabledAt, enabledAt;
        QTimer probe;
        probe.setInterval(50);
        connect(&probe, &QTimer::timeout, [&] {
            (page()->Button1->isEnabled() ? enabledAt : disabledAt) << clock.elapsed();
        });
        probe.start();
        clock.start();
        QTest::mouseClick(page()->Button1, Qt::LeftButton);
        const qint64 took = clock.elapsed();
        probe.stop();

        // Six reads of 500 ms each on the tick count.
        QVERIFY2(took >= 2950, qPrintable(QString::number(took)));
        // The upper limit is wide because a loaded host can stretch each wait; the lower one sits
        // just under 6 x 500 = 3000 ms.
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));
        QVERIFY(enabledAt.isEmpty());
        QVERIFY(!disabledAt.isEmpty());
        // Five reads take 2500 ms, so a disabled sample this late shows that the button was still
        // off during the sixth read.
        QVERIFY2(disabledAt.last() >= 2500, qPrintable(QString::number(disabledAt.last())));
        QVERIFY(page()->Button1->isEnabled());
        QCOMPARE(labelTexts(), QStringList({"0", "0", "0", "0", "0", "0"}));
        QCOMPARE(board->frames(), readAdcFrames());
        QVERIFY(!page()->Busy());
        QVERIFY(fx->errors.isEmpty());
    }

    // The first failed read has to end the pass: going on to the other channels would add more
    // errors, and treating the failure as a zero would overwrite the captions. The button and the
    // busy state must recover on this path too.
    void readAdcOnAClosedPortKeepsTheCaptions() {
        start(false);
        board->setResponder(answering());
        const QStringList before{"11", "12", "13", "14", "15", "16"};
        setLabels(before);
        QTest::mouseClick(page()->Button1, Qt::LeftButton);

        QCOMPARE(fx->errors, QStringList{kClosedPortRead});
        QCOMPARE(labelTexts(), before);
        QVERIFY(page()->Button1->isEnabled());
        QVERIFY(!page()->Busy());
        QVERIFY(framesAfterSettling().isEmpty());
    }

    // Crosses four actions with eight texts. 259 is 0x103, whose low byte 3 gives '3'; -1 has the
    // low byte 0xFF, and 0x30 + 0xFF = 0x12F is sent as 0x2F, '/'. Both 13 and $0D give 0x3D, '='.
    // A leading space or plus sign is accepted.
    void pinTextChoosesThePin_data() {
        QTest::addColumn<PinAction>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("pinByte");
        struct Row {
            const char* text;
            char pinByte;
        };
        // Only the low 8 bits of the number count; the pin goes out as 0x30 plus it.
        const Row rows[] = {{"3", '3'},    {"13", '='},  {"259", '3'}, {"-1", '/'},
                            {"0x0A", ':'}, {"$0D", '='}, {" 7", '7'},  {"+9", '9'}};
        for (PinAction a : kPinActions)
            for (const Row& r : rows)
                QTest::addRow("%s, \"%s\"", actionName(a), r.text)
                    << a << QString(r.text) << r.pinByte;
    }
    void pinTextChoosesThePin() {
        QFETCH(PinAction, action);
        QFETCH(QString, text);
        QFETCH(char, pinByte);
        start(true);
        board->setResponder(answering());
        typePin(text);
        perform(action);

        const QList<QByteArray> frames = framesAfterSettling();
        // Without this check the loop below would pass on an empty list.
        QVERIFY(!frames.isEmpty());
        // The slider reports the key press and its release; each button sends one frame.
        if (action != PinAction::Slider) QCOMPARE(frames.size(), 1);
        // Compared as hex so that a mismatch prints readable bytes even for unprintable ones such
        // as 0xFF.
        for (const QByteArray& f : frames) QCOMPARE(f.toHex(), frameFor(action, pinByte).toHex());
        QVERIFY(fx->errors.isEmpty());
    }

    // A trailing space is refused although the leading one in " 7" is accepted, and a hex prefix
    // needs at least one digit after it.
    void badPinTextShowsTheTextAndSendsNothing_data() {
        QTest::addColumn<PinAction>("action");
        QTest::addColumn<QString>("text");
        const char* const texts[] = {"", "abc", "3 ", "12x", "0x", "-", "3.0"};
        for (PinAction a : kPinActions)
            for (const char* t : texts)
                QTest::addRow("%s, \"%s\"", actionName(a), t) << a << QString(t);
    }
    void badPinTextShowsTheTextAndSendsNothing() {
        QFETCH(PinAction, action);
        QFETCH(QString, text);
        start(true);
        board->setResponder(answering("1"));
        // The box starts ticked so that a "Read" that cleared it before converting the pin text
        // would be noticed.
        page()->CheckBox2->setChecked(true);
        typePin(text);
        perform(action);

        QVERIFY(!fx->errors.isEmpty());
        // The slider can report more than once for one key click, and each report may bring its
        // own box, so its number of errors is left open; each button must give exactly one.
        if (action != PinAction::Slider) QCOMPARE(fx->errors.size(), 1);
        for (const QString& e : fx->errors) QCOMPARE(e, notAnInteger(text));
        QVERIFY(framesAfterSettling().isEmpty());
        // "Read" ends before it touches the check box.
        QVERIFY(page()->CheckBox2->isChecked());
        QVERIFY(!page()->Busy());
    }

    // The mode byte is 0x30 plus the index of the chosen item, so the order of the items in
    // ComboBox1 is part of what the board sees. INPUT_PULLUP at index 2 goes out as '2'.
    void setModeSendsTheChosenIndex_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<char>("modeByte");
        QTest::newRow("no item chosen") << QString() << '/';
        QTest::newRow("INPUT") << QString("INPUT") << '0';
        QTest::newRow("OUTPUT") << QString("OUTPUT") << '1';
        QTest::newRow("INPUT_PULLUP") << QString("INPUT_PULLUP") << '2';
    }
    void setModeSendsTheChosenIndex() {
        QFETCH(QString, item);
        QFETCH(char, modeByte);
        start(true);
        board->setResponder(answering());
        // The first row depends on a fresh page having nothing chosen, since an empty item name
        // leaves the combo box untouched.
        QCOMPARE(page()->ComboBox1->currentIndex(), -1);
        if (!item.isEmpty()) {
            // findText gives -1 for a missing item, which would clear the choice; the check on the
            // next line catches that.
            page()->ComboBox1->setCurrentIndex(page()->ComboBox1->findText(item));
            QCOMPARE(page()->ComboBox1->currentText(), item);
        }
        typePin("13");
        QTest::mouseClick(page()->Button4, Qt::LeftButton);
        QCOMPARE(framesAfterSettling(), QList<QByteArray>{frame('P', '=', modeByte)});
        QVERIFY(fx->errors.isEmpty());
    }

    void writeSendsTheLevelOfTheCheckBox_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<char>("levelByte");
        QTest::newRow("ticked") << true << '1';
        QTest::newRow("unticked") << false << '0';
    }
    void writeSendsTheLevelOfTheCheckBox() {
        QFETCH(bool, ticked);
        QFETCH(char, levelByte);
        start(true);
        board->setResponder(answering());
        page()->CheckBox2->setChecked(ticked);
        QTest::mouseClick(page()->Button6, Qt::LeftButton);
        // No pin is typed in this test, so the '3' comes from the text Edit1 holds on a fresh
        // page.
        QCOMPARE(framesAfterSettling(), QList<QByteArray>{frame('O', '3', levelByte)});
        // The check box gives the level and is left as it was.
        QCOMPARE(page()->CheckBox2->isChecked(), ticked);
        QVERIFY(fx->errors.isEmpty());
    }

    // Only the character '1' (0x31) ticks the box; the raw byte 0x01 does not. The rows that
    // expect an unticked box start with it ticked, so that doing nothing cannot pass.
    void readTicksTheCheckBoxOnlyOnOne_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("tickedBefore");
        QTest::addColumn<bool>("tickedAfter");
        QTest::newRow("\"1\", was unticked") << QByteArray("1") << false << true;
        QTest::newRow("\"1\", was ticked") << QByteArray("1") << true << true;
        QTest::newRow("\"0\"") << QByteArray("0") << true << false;
        QTest::newRow("0x01") << QByteArray("\x01") << true << false;
        QTest::newRow("\"K\"") << QByteArray("K") << true << false;
        QTest::newRow("no reply") << QByteArray() << true << false;
    }
    void readTicksTheCheckBoxOnlyOnOne() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, tickedBefore);
        QFETCH(bool, tickedAfter);
        start(true);
        board->setResponder(answering(reply));
        page()->CheckBox2->setChecked(tickedBefore);
        typePin("7");
        QTest::mouseClick(page()->Button5, Qt::LeftButton);
        QCOMPARE(page()->CheckBox2->isChecked(), tickedAfter);
        QCOMPARE(framesAfterSettling(), QList<QByteArray>{frame('I', '7')});
        QVERIFY(fx->errors.isEmpty());
    }

    void sliderEndsSendTheirDutyOnThePinTyped_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<char>("pinByte");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("duty");
        QTest::newRow("pin 5, right end") << QString("5") << '5' << int(Qt::Key_End) << 255;
        QTest::newRow("pin 5, left end") << QString("5") << '5' << int(Qt::Key_Home) << 0;
        QTest::newRow("pin 13, right end") << QString("13") << '=' << int(Qt::Key_End) << 255;
        QTest::newRow("pin 13, left end") << QString("13") << '=' << int(Qt::Key_Home) << 0;
    }
    void sliderEndsSendTheirDutyOnThePinTyped() {
        QFETCH(QString, pin);
        QFETCH(char, pinByte);
        QFETCH(int, key);
        QFETCH(int, duty);
        start(true);
        board->setResponder(answering());
        typePin(pin);
        // Starting from the middle makes both Home and End real moves, whatever position a fresh
        // page has.
        page()->TrackBar1->setPosition(128);
        // Waits for the frame of the preset. If clear() ran before it arrived, a duty of 128 would
        // land among the frames checked below.
        QTRY_COMPARE(board->frames().size(), 1);
        board->clear();

        QTest::keyClick(page()->TrackBar1, Qt::Key(key));
        QCOMPARE(page()->TrackBar1->Position(), duty);
        const QList<QByteArray> frames = framesAfterSettling();
        QVERIFY(!frames.isEmpty());
        for (const QByteArray& f : frames)
            QCOMPARE(f.toHex(), frame('U', pinByte, char(duty)).toHex());
        QVERIFY(fx->errors.isEmpty());
    }

    // Closing the window only hides it, so the timer must go on reading and the labels must go on
    // changing until "Auto" is unticked.
    void autoReadsEvery200msWithTheWindowClosed() {
        start(true);
        std::mutex m;
        std::vector<std::chrono::steady_clock::time_point> firstReads;
        const auto answer = answering();
        board->setResponder([&, answer](const QByteArray& f) {
            // Channel 0 is the first read of each tick, so the arrival of its frame marks when
            // that tick began. The responder runs apart from the test's own thread, hence the lock
            // around the shared list.
            if (f == frame('A', '0')) {
                std::lock_guard<std::mutex> lock(m);
                firstReads.push_back(std::chrono::steady_clock::now());
            }
            return answer(f);
        });
        setLabels({"-", "-", "-", "-", "-", "-"});
        page()->CheckBox1->setChecked(true);
        QVERIFY(page()->Timer1->isActive());
        page()->close();
        QVERIFY(!page()->isVisible());

        // At 200 ms a tick this leaves time for about six passes; only three are required below,
        // as a busy host may fit in fewer.
        QTest::qWait(1300);
        page()->CheckBox1->setChecked(false);
        QVERIFY(!page()->Timer1->isActive());
        QVERIFY(!page()->isVisible());

        std::vector<std::chrono::steady_clock::time_point> starts;
        {
            // Copies the times under the lock, so the checks that follow need not hold it.
            std::lock_guard<std::mutex> lock(m);
            starts = firstReads;
        }
        QVERIFY2(starts.size() >= 3, qPrintable(QString::number(starts.size())));
        for (size_t i = 1; i < starts.size(); ++i) {
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]);
            // Gaps have a lower limit only: 150 ms allows for timer jitter, while a delayed host
            // may lengthen a gap without anything being wrong.
            QVERIFY2(gap.count() >= 150, qPrintable(QString::number(gap.count())));
        }
        // Every tick reads the six channels in order.
        const QList<QByteArray> frames = board->frames();
        // A remainder would mean that a pass was cut short; unticking must leave only whole passes
        // of six.
        QCOMPARE(frames.size() % 6, 0);
        for (int i = 0; i < frames.size(); ++i) QCOMPARE(frames[i], readAdcFrames()[i % 6]);
        QCOMPARE(labelTexts().first(), QString::number(kCounts[0]));
        QCOMPARE(labelTexts().last(), QString::number(kCounts[5]));

        // Unticked, the reading stops.
        board->clear();
        // More than three timer periods, so a timer still running would show up as frames.
        QTest::qWait(700);
        QVERIFY(board->frames().isEmpty());
        QVERIFY(fx->errors.isEmpty());
    }

    void timerReadOnAClosedPortShowsOneBoxAndUnticksAuto() {
        start(false);
        QList<bool> autoTickedAtBox;
        // The hook stores the message in fx->errors for the check below and also notes the state
        // of "Auto" at the moment the box would show.
        platform::setErrorBoxHookForTests([&](const QString& m) {
            fx->errors << m;
            autoTickedAtBox << page()->CheckBox1->isChecked();
        });
        const QStringList before{"1", "2", "3", "4", "5", "6"};
        setLabels(before);
        page()->CheckBox1->setChecked(true);
        // About five timer periods: if the first failure left the timer running, more boxes would
        // be counted.
        QTest::qWait(1000);

        QCOMPARE(fx->errors, QStringList{kClosedPortRead});
        // Switched off before the box shows, since the box's own loop keeps timers running.
        QCOMPARE(autoTickedAtBox, QList<bool>{false});
        QVERIFY(!page()->CheckBox1->isChecked());
        QVERIFY(!page()->Timer1->isActive());
        QVERIFY(page()->Button1->isEnabled());
        QCOMPARE(labelTexts(), before);
    }

    void readsAreRefusedWhileTheMainWindowSamples() {
        start(true);
        board->setResponder(answering());
        // Holds each reply wait open for about twenty probe periods, so the probe is sure to find
        // the link busy.
        board->setDelayMs(100);
        setLabels({"-", "-", "-", "-", "-", "-"});

        // Runs inside the main window's reply wait, as a click would.
        bool clicked = false, busyAfter = false, enabledAfter = false;
        QStringList labelsAfter;
        QTimer probe;
        probe.setInterval(5);
        connect(&probe, &QTimer::timeout, [&] {
            // Clicks once only, and only while the main window's read is in progress. The flag is
            // set before the click so that a probe tick arriving during the click cannot start a
            // second one.
            if (clicked || !page()->Busy()) return;
            clicked = true;
            QTest::mouseClick(page()->Button1, Qt::LeftButton);
            labelsAfter = labelTexts();
            busyAfter = page()->Busy();
            enabledAfter = page()->Button1->isEnabled();
        });
        probe.start();
        Form1->CheckBox1->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 5000);
        Form1->CheckBox1->setChecked(false);
        probe.stop();
        // The last read of the main window may still be waiting for its reply after the box is
        // unticked; it must finish before the frames are examined.
        QTRY_VERIFY(!page()->Busy());

        // A refused read yields 0 for its channel and shows no error, so all six captions turn
        // from dashes into zeros without any byte reaching the board.
        QCOMPARE(labelsAfter, QStringList({"0", "0", "0", "0", "0", "0"}));
        QVERIFY(busyAfter);  // the main window's read was still waiting
        QVERIFY(enabledAfter);
        // Only the main window's reads, channels 0 to 3, reached the board.
        const QList<QByteArray> frames = framesAfterSettling();
        QVERIFY(!frames.isEmpty());
        // A frame from the refused click would break the repeating order 0, 1, 2, 3, either as a
        // channel 4 or 5 or as one out of turn.
        for (int i = 0; i < frames.size(); ++i) QCOMPARE(frames[i], readAdcFrames()[i % 4]);
        QVERIFY(fx->errors.isEmpty());
    }

    void readAfterWriteOnAnOutputPinReadsTheLevelBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pin");
        QTest::newRow("7") << QString("7") << 7;
        QTest::newRow("13") << QString("13") << 13;
        QTest::newRow("0x0A") << QString("0x0A") << 10;
        QTest::newRow("259") << QString("259") << 3;
    }
    // Checks the page against the simulated board, which keeps pin modes and levels, so the reply
    // to "Read" depends on what "Write" did before. The pin column is the number the board should
    // see: 259 becomes 3.
    void readAfterWriteOnAnOutputPinReadsTheLevelBack() {
        QFETCH(QString, text);
        QFETCH(int, pin);
        bjtsim::PtyBoardOptions o;
        o.linkPath = fx->boardPath().toStdString();
        sim = std::make_unique<bjtsim::PtyBoard>(o);
        // openWindows() is used instead of start(), which would put a scripted board on the same
        // path.
        openWindows(true);
        typePin(text);
        page()->ComboBox1->setCurrentIndex(page()->ComboBox1->findText("OUTPUT"));
        QTest::mouseClick(page()->Button4, Qt::LeftButton);
        QCOMPARE(sim->pinMode(pin), int(bjtsim::ModeOutput));

        // The three levels cover a change in each direction.
        for (bool level : {true, false, true}) {
            page()->CheckBox2->setChecked(level);
            QTest::mouseClick(page()->Button6, Qt::LeftButton);
            QCOMPARE(sim->level(pin), int(level));
            // Sets the box to the opposite level, so "Read" has to change it: after writing 1 the
            // box is unticked, and only the '1' read back ticks it again.
            page()->CheckBox2->setChecked(!level);
            QTest::mouseClick(page()->Button5, Qt::LeftButton);
            QCOMPARE(page()->CheckBox2->isChecked(), level);
        }
        QVERIFY(fx->errors.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestTestPage)
#include "tst_test_page.moc"
