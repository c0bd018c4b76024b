// The main window: start-up state and layout, the sliders to the board, "Seriale", "On",
// "Tabella", errors in handlers, and closing.
#include <QtTest>

#include "platform/jpeg_decoder.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"

// Qt Test runs init() and cleanup() around each test function and each data row, so each starts
// with new windows, sliders at 0 and a board that has recorded nothing. A test can therefore
// compare frames() with the whole list it expects.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ScriptedBoard> board;

private slots:
    // The settings and the board must be in place before createWindows(), since the port is
    // expected to be open as soon as that returns.
    void init() {
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        board->setResponder([](const QByteArray& f) {
            // An 'A' frame, a reading, gets a two-byte count of 0, and other frames get K, so
            // commands find their reply without waiting out a timeout.
            return f[0] == 'A' ? QByteArray(2, '\0') : QByteArray("K");
        });
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
    }
    void cleanup() {
        // The windows go before the board, so the program does not see its line vanish while it
        // still holds the port.
        app.reset();
        board.reset();
    }

    void startUpState() {
        for (QLabel* r : {Form1->VU, Form1->Vce, Form1->Ic, Form1->VI, Form1->VBE, Form1->IB}) {
            QCOMPARE(r->text(), QString("000"));
            // Tests the AlignRight bit alone; the vertical alignment is left open.
            QCOMPARE(r->alignment() & Qt::AlignRight, Qt::AlignRight);
            QCOMPARE(r->frameShadow(), QFrame::Sunken);
            QCOMPARE(r->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(Form1->TrackBar1->Position(), 0);
        QCOMPARE(Form1->TrackBar2->Position(), 0);
        QVERIFY(!Form1->CheckBox1->isChecked());
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->Timer1->interval(), 100);
        QVERIFY(!FormArduSerCom->isVisible());
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        QCOMPARE(Form1->windowTitle(), QString("BJT"));
        QCOMPARE(FormArduSerCom->windowTitle(), QString("FormArduSercom"));
        QCOMPARE(Form2->windowTitle(), QString("Form2"));
        QVERIFY(!Form1->Image2->HasPicture());
        QVERIFY(!Form1->Image3->HasPicture());
        // The schematic, shown unscaled.
        QCOMPARE(Form1->Image1->Picture().size(), QSize(390, 306));
        QCOMPARE(QColor(Form1->Image1->Picture().pixel(2, 300)), QColor(Qt::white));
        // Runs the event loop for a while, so that a byte sent late or from a timer would have
        // reached the board before the check.
        QTest::qWait(100);
        QVERIFY(board->received().isEmpty());  // start-up sends nothing to the board
    }

    void schematicIsTheAssetDecoded() {
        // The pixels compiled in are the committed picture as the decoder gives it, every one.
        QFile asset(QStringLiteral(BJT_SCHEMATIC_JPG));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        // Images of different pixel formats compare unequal, so the decoded picture and the
        // grabbed one are both brought to RGB32.
        const QImage decoded =
            platform::decodeJpeg(asset.readAll()).convertToFormat(QImage::Format_RGB32);
        // Two null images compare equal, so a failed decode has to be caught before the
        // comparison.
        QVERIFY(!decoded.isNull());
        QCOMPARE(Form1->Image1->Picture(), decoded);
        // And the window draws them: its pixels where the picture lies.
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        const QImage drawn = Form1->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Image1 is 397 x 313 and the picture 390 x 306, so the widget's pixels are cut to the
        // picture's size from the top left corner.
        QCOMPARE(drawn.copy(QRect(QPoint(0, 0), decoded.size())), decoded);
    }

    // Rows are named mostly after what the user sees, while the name column is the object name
    // that layout() looks up: "Cancella" is Button2. Geometries are relative to the parent widget.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Seriale") << "Button1" << QRect(8, 8, 75, 25) << "Seriale";
        QTest::newRow("On") << "CheckBox1" << QRect(96, 12, 45, 17) << "On";
        QTest::newRow("Vce") << "Vce" << QRect(508, 280, 49, 17) << "000";
        QTest::newRow("Ic") << "Ic" << QRect(452, 144, 49, 17) << "000";
        QTest::newRow("VU") << "VU" << QRect(500, 32, 37, 17) << "000";
        QTest::newRow("VBE") << "VBE" << QRect(360, 280, 49, 17) << "000";
        QTest::newRow("IB") << "IB" << QRect(264, 240, 49, 17) << "000";
        QTest::newRow("VI") << "VI" << QRect(148, 212, 41, 17) << "000";
        QTest::newRow("TrackBar1") << "TrackBar1" << QRect(56, 56, 29, 150) << "";
        QTest::newRow("TrackBar2") << "TrackBar2" << QRect(16, 56, 29, 150) << "";
        QTest::newRow("Image1") << "Image1" << QRect(148, 12, 397, 313) << "";
        QTest::newRow("Image2") << "Image2" << QRect(308, 348, 241, 177) << "";
        QTest::newRow("Image3") << "Image3" << QRect(44, 348, 241, 177) << "";
        QTest::newRow("Cancella") << "Button2" << QRect(12, 280, 75, 25) << "Cancella";
        QTest::newRow("Analisi 1") << "Button3" << QRect(12, 216, 75, 25) << "Analisi 1";
        QTest::newRow("Analisi 2") << "Button4" << QRect(12, 248, 75, 25) << "Analisi 2";
        QTest::newRow("Tabella") << "Button5" << QRect(12, 312, 75, 25) << "Tabella";
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto* w = Form1->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        // The casts give null for other kinds of widget, so captions are compared for buttons and
        // labels alone; the sliders' empty ones are not.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) QCOMPARE(b->text(), caption);
        if (auto* l = qobject_cast<QLabel*>(w)) QCOMPARE(l->text(), caption);
    }

    void labelsCoverThePictureTexts() {
        const QList<QPair<QLabel*, QPoint>> labels = {
            {Form1->Label1, {512, 264}}, {Form1->Label2, {456, 128}}, {Form1->Label3, {504, 16}},
            {Form1->Label4, {368, 264}}, {Form1->Label5, {272, 224}}, {Form1->Label6, {148, 196}},
            {Form1->Label7, {24, 40}},   {Form1->Label8, {60, 40}}};
        for (const auto& [label, topLeft] : labels) {
            QCOMPARE(label->pos(), topLeft);
            QVERIFY(label->autoFillBackground());  // opaque over the picture
            // Measured in the font actually in use, so a caption that would be cut off fails even
            // when its label is in the right place.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        }
        QCOMPARE(Form1->Label1->text(), QString("VCE(V)"));
        QCOMPARE(Form1->Label5->text(), QString("IB(mA)"));
    }

    void slidersAndFocusOrder() {
        for (platform::TrackBar* bar : {Form1->TrackBar1, Form1->TrackBar2}) {
            QCOMPARE(bar->orientation(), Qt::Vertical);
            QCOMPARE(bar->minimum(), 0);
            // The range of a PWM duty, which travels as one byte: position 255 of TrackBar1 is
            // sent as U3 followed by ff.
            QCOMPARE(bar->maximum(), 255);
            QCOMPARE(bar->singleStep(), 1);
            QCOMPARE(bar->pageStep(), 2);
            QCOMPARE(bar->tickPosition(), QSlider::TicksRight);
            QCOMPARE(bar->tickInterval(), 20);
            QVERIFY(bar->invertedAppearance());  // the minimum at the top
        }
        QList<QWidget*> order;
        QWidget* w = Form1->Button1;
        // Collects eight stops. The chain also holds widgets that take no focus, such as the
        // readouts, which the inner loop skips; being circular, it leads back to Button1, so that
        // loop ends.
        for (int i = 0; i < 8; ++i, w = w->nextInFocusChain()) {
            while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
            order.append(w);
        }
        QCOMPARE(order, (QList<QWidget*>{Form1->Button1, Form1->CheckBox1, Form1->TrackBar1,
                                         Form1->TrackBar2, Form1->Button2, Form1->Button3,
                                         Form1->Button4, Form1->Button5}));
    }

    // Five calls give three frames: 255 on TrackBar1, then 10 and 0 on TrackBar2. The second 0 and
    // the second 255 repeat the position already held and send nothing.
    void slidersSendOneWriteForANewPosition() {
        Form1->TrackBar1->setPosition(255);
        Form1->TrackBar2->setPosition(10);
        Form1->TrackBar2->setPosition(0);
        Form1->TrackBar2->setPosition(0);
        Form1->TrackBar1->setPosition(255);
        // The last frame needs its length given, because a plain C string would end at the zero
        // duty and leave two bytes.
        QCOMPARE(board->frames(), (QList<QByteArray>{QByteArray("U3\xff"), QByteArray("U5\x0a"),
                                                     QByteArray("U5\x00", 3)}));
    }

    // With the minimum at the top, Down raises the position, here from 0 to 1. Unlike
    // setPosition(), a key press sends its frame twice, and the test holds the program to that.
    void arrowKeyWritesTheNewPositionTwice() {
        Form1->Show();
        QTest::keyClick(Form1->TrackBar1, Qt::Key_Down);
        QCOMPARE(Form1->TrackBar1->Position(), 1);
        QCOMPARE(board->frames(), (QList<QByteArray>{QByteArray("U3\x01"), QByteArray("U3\x01")}));
    }

    void serialeAndTabellaShowWithoutWaiting() {
        Form1->Show();
        // A form run in its own modal loop would keep this click from returning until it was
        // closed.
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QVERIFY(FormArduSerCom->isVisible());
        QVERIFY(!FormArduSerCom->isModal());
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);  // already open: only to the front
        QVERIFY(FormArduSerCom->isVisible());
        QTest::mouseClick(Form1->Button5, Qt::LeftButton);
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
        // The edit has to survive closing and reopening, so "Tabella" must show the same memo
        // again without refilling it.
        Form2->Memo1->setPlainText("edited");
        Form2->close();
        QVERIFY(!Form2->isVisible());
        QTest::mouseClick(Form1->Button5, Qt::LeftButton);
        QCOMPARE(Form2->Memo1->toPlainText(), QString("edited"));
        FormArduSerCom->close();
        QVERIFY(!FormArduSerCom->isVisible());
    }

    void onTicksEveryHundredMilliseconds() {
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY(Form1->Timer1->isActive());
        // Each tick reads the four channels, one frame apiece, so eight frames mean that the timer
        // has fired at least twice.
        QTRY_VERIFY_WITH_TIMEOUT(board->frames().size() >= 8, 2000);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY(!Form1->Timer1->isActive());
        const int frames = board->frames().size();
        // Long enough for about three more ticks at 100 ms, so a timer still running would raise
        // the count.
        QTest::qWait(300);
        QCOMPARE(board->frames().size(), frames);
    }

    void errorInAHandlerShowsOneBoxAndTheLoopGoesOn() {
        FormArduSerCom->AfComPort1->ClosePort();
        Form1->Show();
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);  // "Analisi 1" on a closed port
        // The refused write is the three-byte U5 frame for the sweep's first base drive, 40. A
        // single entry shows that the sweep ended there and did not go on to report an error for
        // each later point.
        QCOMPARE(app->errors,
                 QStringList{"Write data error [requested: 3, free: 0] - AfComPort1 "});
        QCOMPARE(Form1->TrackBar2->Position(), 40);  // the slider keeps its new position
        // The flag can be set only by an event loop that still delivers timers after the error.
        bool ranLater = false;
        QTimer::singleShot(0, [&] { ranLater = true; });
        QTRY_VERIFY(ranLater);
    }

    // All three windows are open, so Qt's usual quitting with the last closed window would not be
    // enough: closing Form1 alone has to end the loop, with exit code 0.
    void closingTheMainWindowEndsTheProgram() {
        Form1->Show();
        FormArduSerCom->Show();
        Form2->Show();
        // Delayed so that the close happens inside exec(), which blocks until the program quits.
        QTimer::singleShot(50, [] { Form1->close(); });
        QTimer guard;
        guard.setSingleShot(true);
        // If the close does not end the loop, this does after 5 s, and the code 99 makes the
        // comparison fail instead of leaving the test hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
