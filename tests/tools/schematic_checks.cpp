#include "tests/tools/schematic_checks.h"

#include <QColor>
#include <QRect>
#include <QTest>
#include <algorithm>
#include <cstdlib>

namespace {

// The picture lies at (148, 12) in the main window; the layout gives labels and readouts in
// window coordinates.
constexpr QPoint kPictureOrigin(148, 12);
constexpr int kWidth = 390;
constexpr int kHeight = 306;

QRect inPicture(int left, int top, int width, int height) {
    return QRect(QPoint(left, top) - kPictureOrigin, QSize(width, height))
        .intersected(QRect(0, 0, kWidth, kHeight));
}

enum class Part { White, Wire, Symbol, Ground };

QColor colourOf(Part part) {
    switch (part) {
        case Part::White:
            return QColor(255, 255, 255);
        case Part::Wire:
            return QColor(128, 0, 0);  // dark red
        case Part::Symbol:
            return QColor(0, 0, 128);  // dark blue
        case Part::Ground:
            return QColor(255, 0, 0);  // red
    }
    return {};
}

// JPEG noise on two-pixel strokes stays well inside this; dark red and red, the closest pair of
// colours told apart, differ by 127 in red.
constexpr int kTolerance = 48;

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= kTolerance &&
           std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

// Text is drawn dark and grey: no wire or symbol colour, nor their light antialiased edges.
bool isTextInk(QColor c) {
    const int hi = std::max({c.red(), c.green(), c.blue()});
    const int lo = std::min({c.red(), c.green(), c.blue()});
    return hi < 120 && hi - lo < 48;
}

QString describe(QColor c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

int countTextInk(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isTextInk(image.pixelColor(x, y))) ++count;
    return count;
}

}  // namespace

void SchematicChecks::initTestCase() {
    jpeg_ = decodeJpeg(path_);
    QVERIFY2(jpeg_.error.isEmpty(), qPrintable(jpeg_.error));
}

void SchematicChecks::isBaselineColourJpeg() {
    QCOMPARE(jpeg_.frameMarker, 0xC0);  // SOF0: baseline sequential DCT
    QVERIFY(!jpeg_.progressive);
    QVERIFY(!jpeg_.arithmetic);
    QCOMPARE(jpeg_.precision, 8);
    QCOMPARE(jpeg_.components, 3);
}

void SchematicChecks::hasPictureSize() {
    QCOMPARE(jpeg_.width, kWidth);
    QCOMPARE(jpeg_.height, kHeight);
    QCOMPARE(jpeg_.pixels.size(), QSize(kWidth, kHeight));
}

void SchematicChecks::cornersAreWhite_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("top left") << QPoint(0, 0);
    QTest::newRow("top right") << QPoint(kWidth - 1, 0);
    QTest::newRow("bottom left") << QPoint(0, kHeight - 1);
    QTest::newRow("bottom right") << QPoint(kWidth - 1, kHeight - 1);
}

void SchematicChecks::cornersAreWhite() {
    QFETCH(QPoint, at);
    const QColor c = jpeg_.pixels.pixelColor(at);
    QVERIFY2(c.red() >= 245 && c.green() >= 245 && c.blue() >= 245, qPrintable(describe(c)));
}

// Points on the parts where the circuit puts them; each must show its part's colour.
void SchematicChecks::partsHaveTheirColours_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("part");
    const auto row = [](const char* name, int x, int y, Part part) {
        QTest::newRow(name) << QPoint(x, y) << static_cast<int>(part);
    };
    row("wire from VU to R1", 310, 10, Part::Wire);
    row("wire from R1 to M1", 285, 82, Part::Wire);
    row("wire from the collector node to M4", 320, 160, Part::Wire);
    row("wire down to M4", 347, 200, Part::Wire);
    row("emitter lead", 285, 250, Part::Wire);
    row("wire from R2 to M2", 118, 190, Part::Wire);
    row("wire from the junction to the base", 240, 190, Part::Wire);
    row("wire from the junction to M3", 205, 215, Part::Wire);
    row("VU terminal", 345, 5, Part::Symbol);
    row("VI terminal", 35, 185, Part::Symbol);
    row("R1 zig-zag", 285, 30, Part::Symbol);
    row("R2 zig-zag", 72, 190, Part::Symbol);
    row("M1 circle", 266, 120, Part::Symbol);
    row("M2 circle", 155, 207, Part::Symbol);
    row("M3 circle", 192, 240, Part::Symbol);
    row("M4 circle", 361, 240, Part::Symbol);
    row("transistor base bar", 272, 185, Part::Symbol);
    row("emitter ground", 279, 290, Part::Ground);
    row("M3 ground", 200, 290, Part::Ground);
    row("M4 ground", 353, 290, Part::Ground);
    row("inside M1", 275, 106, Part::White);
    row("between R2 and M2", 118, 180, Part::White);
}

void SchematicChecks::partsHaveTheirColours() {
    QFETCH(QPoint, at);
    QFETCH(int, part);
    const QColor expected = colourOf(static_cast<Part>(part));
    const QColor c = jpeg_.pixels.pixelColor(at);
    QVERIFY2(near(c, expected),
             qPrintable(QStringLiteral("%1 is %2, expected about %3")
                            .arg(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y()), describe(c),
                                 describe(expected))));
}

// The readouts are opaque and sit below their labels; nothing of the circuit may hide there.
void SchematicChecks::readoutsLieOnWhite_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("VU") << inPicture(500, 32, 37, 17);
    QTest::newRow("Ic") << inPicture(452, 144, 49, 17);
    QTest::newRow("Vce") << inPicture(508, 280, 49, 17);
    QTest::newRow("VBE") << inPicture(360, 280, 49, 17);
    QTest::newRow("IB") << inPicture(264, 240, 49, 17);
    QTest::newRow("VI") << inPicture(148, 212, 41, 17);
}

void SchematicChecks::readoutsLieOnWhite() {
    QFETCH(QRect, area);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = jpeg_.pixels.pixelColor(x, y);
            QVERIFY2(c.red() >= 225 && c.green() >= 225 && c.blue() >= 225,
                     qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(describe(c))));
        }
}

// Each caption label is opaque and must hide the picture's own text for its quantity: the text
// lies inside the label, and none of it shows in a margin around the label.
void SchematicChecks::labelsCoverQuantityTexts_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("VU") << inPicture(504, 16, 28, 13);
    QTest::newRow("IC") << inPicture(456, 128, 31, 13);
    QTest::newRow("VCE") << inPicture(512, 264, 34, 13);
    QTest::newRow("VBE") << inPicture(368, 264, 34, 13);
    QTest::newRow("IB") << inPicture(272, 224, 31, 13);
    QTest::newRow("VI") << inPicture(148, 196, 23, 13);
}

void SchematicChecks::labelsCoverQuantityTexts() {
    QFETCH(QRect, area);
    const int inside = countTextInk(jpeg_.pixels, area);
    QVERIFY2(inside >= 12,
             qPrintable(QStringLiteral("only %1 text pixels under the label").arg(inside)));
    const QRect margin = area.adjusted(-3, -3, 3, 3).intersected(QRect(0, 0, kWidth, kHeight));
    const int around = countTextInk(jpeg_.pixels, margin) - inside;
    QCOMPARE(around, 0);
}
