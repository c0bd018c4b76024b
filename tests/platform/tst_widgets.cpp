// The track bar's change event, the canvas's pixel rules and the error guard.
#include <QtTest>

#include "platform/canvas.h"
#include "platform/error_box.h"
#include "platform/errors.h"
#include "platform/image_canvas.h"
#include "platform/trackbar.h"

using namespace platform;

// Qt Test calls init before and cleanup after each test function and each data row, so every row
// starts with an empty list and its own hook. The hook hands each reported error text to the test,
// which can then check what was reported, in what order, or that nothing was.
class TestWidgets : public QObject {
    Q_OBJECT
private:
    QStringList boxes;

private slots:
    void init() {
        boxes.clear();
        setErrorBoxHookForTests([this](const QString& m) { boxes.append(m); });
    }
    // The timer test leaves behind a hook that refers to its own locals; dropping it here keeps a
    // dead reference from being called later.
    void cleanup() { setErrorBoxHookForTests({}); }

    void setPositionRaisesChangeOnlyOnADifferentPosition() {
        TrackBar bar;
        bar.setRange(0, 255);
        QList<int> seen;
        bar.OnChange = [&] { seen.append(bar.Position()); };
        // The bar already stands at 0, so this is no change; further down, the second 255 adds
        // nothing to seen for the same reason.
        bar.setPosition(0);
        QVERIFY(seen.isEmpty());
        bar.setPosition(255);
        bar.setPosition(255);
        bar.setPosition(10);
        QCOMPARE(seen, (QList<int>{255, 10}));
    }

    // When code moves the bar, an exception from OnChange passes through setPosition to the caller
    // and no box appears. The same kind of error raised by a key press ends in a box instead, as
    // userNotificationErrorShowsOneBox checks.
    void errorInSetPositionReachesTheCaller() {
        TrackBar bar;
        bar.setRange(0, 255);
        bar.OnChange = [] { throw EAfComPortError("boom"); };
        QVERIFY_THROWS_EXCEPTION(EAfComPortError, bar.setPosition(5));
        QCOMPARE(bar.Position(), 5);  // the slider keeps its new position
        QVERIFY(boxes.isEmpty());
    }

    void keyPressNotifiesOnPressAndRelease_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // Every row starts from 10. Inverted controls make the down arrow add the single step, 10
        // + 1 = 11, and page down the page step, 10 + 2 = 12; End goes to the maximum.
        QTest::newRow("down arrow") << int(Qt::Key_Down) << 11;
        QTest::newRow("up arrow") << int(Qt::Key_Up) << 9;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 12;
        QTest::newRow("end") << int(Qt::Key_End) << 255;
    }
    void keyPressNotifiesOnPressAndRelease() {
        QFETCH(int, key);
        QFETCH(int, expected);
        TrackBar bar;
        bar.setOrientation(Qt::Vertical);
        bar.setRange(0, 255);
        bar.setSingleStep(1);
        bar.setPageStep(2);
        bar.setInvertedAppearance(true);
        bar.setInvertedControls(true);
        // Set before OnChange is assigned, so that this change does not show in seen.
        bar.setValue(10);
        QList<int> seen;
        bar.OnChange = [&] { seen.append(bar.Position()); };
        QTest::keyClick(&bar, Qt::Key(key));
        // One entry comes from the press and one from the release, although the release moves
        // nothing.
        QCOMPARE(seen, (QList<int>{expected, expected}));
    }

    void clickInTheChannelPagesAndNotifies() {
        TrackBar bar;
        bar.setOrientation(Qt::Vertical);
        bar.setRange(0, 255);
        bar.setPageStep(2);
        bar.setInvertedAppearance(true);
        bar.setInvertedControls(true);
        bar.resize(29, 150);
        bar.show();
        QList<int> seen;
        bar.OnChange = [&] { seen.append(bar.Position()); };
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(14, 120));  // below the thumb at the top
        QCOMPARE(bar.Position(), 2);
        QCOMPARE(seen, (QList<int>{2, 2}));  // the click and the end of the action
    }

    void userNotificationErrorShowsOneBox() {
        TrackBar bar;
        bar.setRange(0, 255);
        bar.OnChange = [] {
            throw EAfComPortError("Write data error [requested: 3, free: 0] - AfComPort1 ");
        };
        // Only the press is sent: a release would notify again, and OnChange would throw a second
        // time.
        QTest::keyPress(&bar, Qt::Key_Right);
        QCOMPARE(boxes, QStringList{"Write data error [requested: 3, free: 0] - AfComPort1 "});
    }

    // guarded returns true when the body finishes and false when it throws, also for a plain
    // std::runtime_error. Exactly two texts in boxes show that the first call reported nothing.
    void guardedCatchesEveryError() {
        QVERIFY(guarded([] {}));
        QVERIFY(!guarded([] { throw EConvertError("'x' is not a valid integer value"); }));
        QVERIFY(!guarded([] { throw std::runtime_error("plain"); }));
        QCOMPARE(boxes, (QStringList{"'x' is not a valid integer value", "plain"}));
    }

    void timerGuardStopsTheTimerBeforeTheBox() {
        bool stopped = false;
        bool stoppedBeforeBox = false;
        // Takes the place of init's hook and copies stopped at the moment of the report, which is
        // what shows the order of the two steps.
        setErrorBoxHookForTests([&](const QString&) { stoppedBeforeBox = stopped; });
        guardedOnTimer([] { throw EAfComPortError("closed"); }, [&] { stopped = true; });
        QVERIFY(stoppedBeforeBox);
        stopped = false;
        // An error of this other type is caught as well, but the timer keeps running.
        guardedOnTimer([] { throw EConvertError("other"); }, [&] { stopped = true; });
        QVERIFY(!stopped);
    }

    void thinLineLeavesOutItsEndPoint() {
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        Canvas c(&img, {});
        c.MoveTo(2, 5);
        c.LineTo(8, 5);
        for (int x = 2; x < 8; ++x) QCOMPARE(img.pixel(x, 5), QColor(Qt::black).rgb());
        QCOMPARE(img.pixel(8, 5), QColor(Qt::white).rgb());
        QCOMPARE(img.pixel(1, 5), QColor(Qt::white).rgb());
    }

    void widePenMarkAndClipping() {
        QImage img(20, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        Canvas c(&img, {});
        c.setPenColor(Qt::blue);
        c.setPenWidth(2);
        c.MoveTo(5, 10);
        // With a width of 2 the end point is painted too, unlike the thin line's.
        c.LineTo(6, 9);
        QCOMPARE(img.pixel(5, 10), QColor(Qt::blue).rgb());
        QCOMPARE(img.pixel(6, 9), QColor(Qt::blue).rgb());
        c.MoveTo(-5, -5);  // wholly outside: clipped, no crash
        c.LineTo(-4, -6);
        // Starts on the corner pixel and ends outside the image: the part inside must still be
        // drawn.
        c.MoveTo(19, 0);
        c.LineTo(20, -1);
        QCOMPARE(img.pixel(19, 0), QColor(Qt::blue).rgb());
    }

    void rectangleOutlinesTheEdgeAndFillsWhite() {
        QImage img(10, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        Canvas c(&img, {});
        // Right and bottom are exclusive, so 10 and 8 put the border's last corner at (9, 7).
        c.Rectangle(0, 0, 10, 8);
        QCOMPARE(img.pixel(0, 0), QColor(Qt::black).rgb());
        QCOMPARE(img.pixel(9, 7), QColor(Qt::black).rgb());
        QCOMPARE(img.pixel(4, 4), QColor(Qt::white).rgb());
    }

    void imageGetsAWhiteBitmapOnFirstUse() {
        ImageCanvas image;
        image.resize(241, 177);
        QVERIFY(!image.HasPicture());
        // The call itself makes the bitmap, in the widget's current size.
        image.canvas();
        QVERIFY(image.HasPicture());
        QCOMPARE(image.Picture().size(), QSize(241, 177));
        QCOMPARE(image.Picture().pixel(120, 80), QColor(Qt::white).rgb());
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
