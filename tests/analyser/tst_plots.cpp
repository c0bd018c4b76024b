// The characteristic plots: where each point lands on the 241 x 177 bitmaps, the pens, and
// "Cancella".
#include <QtTest>

#include "analyser/plot_geometry.h"
#include "tests/support/app_fixture.h"

using namespace analyser;

namespace {
// QImage::pixel returns a QRgb with its alpha, so the colours are kept in that form and compared
// directly.
const QRgb white = QColor(Qt::white).rgb(), black = QColor(Qt::black).rgb();
const QRgb blue = QColor(Qt::blue).rgb(), red = QColor(Qt::red).rgb();

// Goes the way a measured point does: the values, in volts and milliamps, are set on the window
// and Gr() draws them. One call marks both plots, VCE and IC on Image2 in blue, VBE and IB on
// Image3 in red.
void plot(double vce, double ic, double vbe, double ib) {
    Form1->MeasVCE = vce;
    Form1->MeasIC = ic;
    Form1->MeasVBE = vbe;
    Form1->MeasIB = ib;
    Form1->Gr();
}
QRgb at(platform::ImageCanvas* image, int x, int y) { return image->Picture().pixel(x, y); }
int count(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
    return n;
}
}  // namespace

class TestPlots : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

private slots:
    // Runs before every test and every data row, so each starts with new windows whose images hold
    // no picture yet.
    void init() {
        app = std::make_unique<AppFixture>();
        app->createWindows();
    }
    // Destroys the windows before the next init. Otherwise the assignment there would build the
    // second fixture while the first still existed.
    void cleanup() { app.reset(); }

    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        // Halves go to the even neighbour: 2.5 gives 2 where std::round would give 3, and 3.5
        // gives 4. The last two rows are offsets met below: 0.7 V * 42.2 = 29.54 and 0.05 mA *
        // 1646.4 = 82.32.
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("29.54") << 29.54 << 30;
        QTest::newRow("82.32") << 82.32 << 82;
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(roundHalfEven(value), rounded);
    }

    void pointPixels_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("milliamps");
        QTest::addColumn<QPoint>("pixel");
        const int ic = int(PlotKind::CollectorCurrent), ib = int(PlotKind::BaseCurrent);
        // The origin lies 15 pixels in from the left and, as y grows downwards, at 177 - 15 = 162.
        // That leaves 211 pixels across and 147 up to the axes' ends.
        QTest::newRow("origin IC") << ic << 0.0 << 0.0 << QPoint(15, 162);
        QTest::newRow("origin IB") << ib << 0.0 << 0.0 << QPoint(15, 162);
        QTest::newRow("5 V at the axis end") << ic << 5.0 << 0.0 << QPoint(226, 162);
        // The collector axis ends at the full current divided by 1.3: 500 / 33 = 15.15 mA flows
        // through 330 ohm at 5 V, and 11.66 mA reaches y 15. The base axis ends at the full 5 V /
        // 56 kohm.
        QTest::newRow("top of IC") << ic << 0.0 << (500.0 / 33) / 1.3 << QPoint(15, 15);
        QTest::newRow("top of IB") << ib << 0.0 << 5.0 / 56 << QPoint(15, 15);
        QTest::newRow("VBE 0.7, IB 0.05") << ib << 0.7 << 0.05 << QPoint(45, 80);
        // The pixel is not clamped to the bitmap: 15.15 mA * 12.6126 = 191.1 rounds to 191, and
        // 162 - 191 = -29. Clipping is left to the drawing.
        QTest::newRow("full collector current") << ic << 0.0 << 500.0 / 33 << QPoint(15, -29);
        // 1.515 * 42.2 rounds to 64, so x is 79; -0.148 * 12.6126 rounds to -2, which puts the
        // point two pixels below the axis.
        QTest::newRow("negative current") << ic << 1.515 << -0.148 << QPoint(79, 164);
    }
    void pointPixels() {
        QFETCH(int, kind);
        QFETCH(double, volts);
        QFETCH(double, milliamps);
        QFETCH(QPoint, pixel);
        QCOMPARE(pointPixel(PlotKind(kind), 241, 177, volts, milliamps), pixel);
    }

    // The scales follow the circuit: its supply across and the currents it drives upwards.
    void scalesFollowTheCircuit_data() {
        QTest::addColumn<double>("supply");
        QTest::addColumn<double>("rc");
        QTest::addColumn<double>("rb");
        QTest::addColumn<double>("perVolt");
        QTest::addColumn<double>("perCollectorMilliamp");
        QTest::addColumn<double>("perBaseMilliamp");
        // Across, the scale is 211 pixels over the supply. Upwards it is 147 pixels over the
        // axis's top current, 1000 * supply / rc / 1.3 for the collector and 1000 * supply / rb
        // for the base; at 5 V and 56 kohm that is 147 * 56 / 5 = 1646.4.
        QTest::newRow("nominal") << 5.0 << 330.0 << 56000.0 << 42.2 << 147 * 1.3 * 33 / 500
                                 << 1646.4;
        QTest::newRow("4.8 V, 335 ohm, 55.1 kohm")
            << 4.8 << 335.0 << 55100.0 << 211 / 4.8 << 13.3371875 << 1687.4375;
    }
    void scalesFollowTheCircuit() {
        QFETCH(double, supply);
        QFETCH(double, rc);
        QFETCH(double, rb);
        QFETCH(double, perVolt);
        QFETCH(double, perCollectorMilliamp);
        QFETCH(double, perBaseMilliamp);
        sweep::Circuit circuit;
        circuit.supplyVolts = supply;
        circuit.collectorOhms = rc;
        circuit.baseOhms = rb;
        const PlotScale collector = plotScale(PlotKind::CollectorCurrent, 241, 177, circuit);
        const PlotScale base = plotScale(PlotKind::BaseCurrent, 241, 177, circuit);
        QCOMPARE(collector.perVolt, perVolt);
        QCOMPARE(base.perVolt, perVolt);
        QCOMPARE(collector.perMilliamp, perCollectorMilliamp);
        QCOMPARE(base.perMilliamp, perBaseMilliamp);
        // Full scale still lands at the axes' ends.
        QCOMPARE(pointPixel(PlotKind::CollectorCurrent, 241, 177, supply, 0, circuit),
                 QPoint(226, 162));
        QCOMPARE(
            pointPixel(PlotKind::CollectorCurrent, 241, 177, 0, supply * 1000 / rc / 1.3, circuit),
            QPoint(15, 15));
        QCOMPARE(pointPixel(PlotKind::BaseCurrent, 241, 177, 0, supply * 1000 / rb, circuit),
                 QPoint(15, 15));
    }

    // The window plots with the nominal scales until told to use the calibration: the top of
    // the calibrated scale, 5 V / 300 ohm / 1.3, lies 15 pixels above the nominal one's.
    void windowPlotsWithTheCalibrationOnlyWhenTold_data() {
        QTest::addColumn<bool>("told");
        QTest::addColumn<QPoint>("mark");
        // The plotted current is 5000 / 300 / 1.3 = 12.82 mA. The nominal 12.6126 pixels per
        // milliamp give 162, so y is 0; the calibrated 11.466 give 147, so y is 15.
        QTest::newRow("nominal") << false << QPoint(15, 0);
        QTest::newRow("told") << true << QPoint(15, 15);
    }
    void windowPlotsWithTheCalibrationOnlyWhenTold() {
        QFETCH(bool, told);
        QFETCH(QPoint, mark);
        sweep::CircuitCalibration calibration;
        calibration.collectorOhms = 300;
        // Setting a calibration alone must not move the marks; the scales change with the switch
        // on the next line.
        Form1->setCalibration(calibration);
        Form1->setUseCalibrationForReadouts(told);
        plot(0, 5000.0 / 300 / 1.3, 0, 0);
        QCOMPARE(at(Form1->Image2, mark.x(), mark.y()), blue);
        // The place where the other scale would have put the mark must be blank. This works
        // because "Cancella" has not been pressed, so no vertical axis runs through column 15.
        QCOMPARE(at(Form1->Image2, 15, told ? 0 : 15), white);
    }

    void marksBeforeCancellaLandOnPlainWhite() {
        QVERIFY(!Form1->Image2->HasPicture());
        QVERIFY(!Form1->Image3->HasPicture());
        plot(0, 0, 0.7, 0.05);
        QCOMPARE(Form1->Image2->Picture().size(), QSize(241, 177));
        QCOMPARE(at(Form1->Image2, 15, 162), blue);
        QCOMPARE(at(Form1->Image2, 16, 161), blue);
        QCOMPARE(at(Form1->Image3, 45, 80), red);
        QCOMPARE(at(Form1->Image3, 46, 79), red);
        // No frame, axes or labels: only the two marks.
        QCOMPARE(count(Form1->Image2->Picture(), black), 0);
        // White and blue together make up the whole bitmap, so no other colour, such as a blended
        // edge pixel, has been drawn.
        QCOMPARE(count(Form1->Image2->Picture(), white) + count(Form1->Image2->Picture(), blue),
                 241 * 177);
        QCOMPARE(count(Form1->Image3->Picture(), black), 0);
    }

    void pensAreRestoredAfterEveryPoint() {
        plot(2, 5, 0.6, 0.02);
        for (auto* image : {Form1->Image2, Form1->Image3}) {
            // The marks use coloured pens of their own. A pen left changed would show in whatever
            // is drawn next on the same canvas, such as the axes.
            QCOMPARE(image->canvas().PenColor(), QColor(Qt::black));
            QCOMPARE(image->canvas().PenWidth(), 1);
        }
    }

    void clippedAndBelowTheAxis() {
        Form1->Button2Click();
        const QImage before = Form1->Image2->Picture();
        // The whole picture is compared, axes included, so a mark pulled back to the top edge
        // would be noticed too.
        plot(0, 500.0 / 33, 0, 0);  // y = -29: wholly outside
        QCOMPARE(Form1->Image2->Picture(), before);
        plot(1.515, -0.148, 0, 0);
        QCOMPARE(at(Form1->Image2, 79, 164), blue);  // below the horizontal axis at y 162
    }

    void cancellaDrawsAxesAndLabels() {
        plot(2.5, 6, 0.65, 0.03);
        // A real click also tests that the button is connected, which calling Button2Click
        // directly would not.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        // A QImage shares its pixels until one side is written to, so this copy stays as it is
        // while the canvas is drawn on again and can serve as the reference below.
        const QImage ic = Form1->Image2->Picture();
        QCOMPARE(count(ic, blue), 0);     // earlier marks wiped
        QCOMPARE(ic.pixel(0, 0), black);  // the frame along the bitmap's edge
        QCOMPARE(ic.pixel(240, 176), black);
        QCOMPARE(ic.pixel(100, 162), black);  // horizontal axis
        QCOMPARE(ic.pixel(225, 162), black);
        QCOMPARE(ic.pixel(226, 162), white);  // a line leaves out its end point
        QCOMPARE(ic.pixel(15, 100), black);   // vertical axis
        QCOMPARE(ic.pixel(15, 16), black);
        QCOMPARE(ic.pixel(100, 100), white);
        // Labels: some ink near each of their places.
        auto inkIn = [](const QImage& img, QRect r) {
            // QRect's bottom() and right() are the last row and column inside it, so the loops
            // include them.
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (img.pixel(x, y) == black) return true;
            return false;
        };
        // The rectangles keep clear of the lines: this one spans x 2 to 11, between the frame at 0
        // and the axis at 15, and the two below it start under the axis at y 162. Black found in
        // them therefore comes from a label.
        QVERIFY(inkIn(ic, QRect(2, 16, 10, 10)));                        // "Ic"
        QVERIFY(inkIn(ic, QRect(4, 163, 6, 8)));                         // "0"
        QVERIFY(inkIn(ic, QRect(216, 164, 20, 10)));                     // "Vce"
        QVERIFY(inkIn(Form1->Image3->Picture(), QRect(2, 16, 10, 10)));  // "Ib"
        // Twice is the same as once.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QCOMPARE(Form1->Image2->Picture(), ic);
        // After points, "Cancella" still draws 1-pixel lines.
        plot(3, 3, 0.6, 0.01);
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        // Equality of the whole picture would also reveal a mark that was not wiped or a line
        // drawn with the marks' pen.
        QCOMPARE(Form1->Image2->Picture(), ic);
    }
};

QTEST_MAIN(TestPlots)
#include "tst_plots.moc"
