#include "tools/schematic/schematic_drawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <cmath>
#include <initializer_list>

namespace {

const QColor kWire(0x80, 0x00, 0x00);    // dark red
const QColor kSymbol(0x00, 0x00, 0x80);  // dark blue
const QColor kGround(0xff, 0x00, 0x00);  // red
const QColor kText(0x10, 0x10, 0x10);

// Two-pixel strokes on whole coordinates fill exactly the two pixel rows (or columns) before
// the coordinate, so straight wires stay crisp with antialiasing on.
constexpr qreal kStroke = 2.0;

// Circle radii: the ammeters are the larger circles; the voltmeters have their names close on
// their right and are smaller.
constexpr qreal kAmmeterM1 = 19.0;
constexpr qreal kAmmeterM2 = 17.0;
constexpr qreal kVoltmeter = 14.0;

void stroke(QPainter& p, const QColor& colour, qreal width = kStroke) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
}

void wire(QPainter& p, std::initializer_list<QPointF> points) {
    stroke(p, kWire);
    p.drawPolyline(QPolygonF(QVector<QPointF>(points)));
}

void junction(QPainter& p, QPointF at) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWire);
    p.drawEllipse(at, 3.0, 3.0);
}

// A zig-zag of six strokes between `from` and `to`, swinging 6 pixels to either side.
void resistor(QPainter& p, QPointF from, QPointF to) {
    const QPointF along = (to - from) / 6.0;
    const QLineF axis(from, to);
    const QPointF unit = (to - from) / axis.length();
    const QPointF side(-unit.y() * 6.0, unit.x() * 6.0);
    QPolygonF zigzag{from};
    for (int i = 0; i < 6; ++i) zigzag << from + along * (i + 0.5) + (i % 2 ? -side : side);
    zigzag << to;
    p.setPen(QPen(kSymbol, kStroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolyline(zigzag);
}

void meter(QPainter& p, QPointF centre, qreal radius, const QString& letter) {
    stroke(p, kSymbol);
    p.drawEllipse(centre, radius, radius);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawText(box, Qt::AlignCenter, letter);
}

// An input terminal: a flag five sides long whose point shows where the drive enters.
void terminal(QPainter& p, QPointF tip, qreal length, bool pointsLeft) {
    const qreal dir = pointsLeft ? 1.0 : -1.0;  // from the point towards the flat end
    const QPointF back = tip + QPointF(dir * length, 0);
    const QPolygonF flag{tip, tip + QPointF(dir * 7, -4), back + QPointF(0, -4),
                         back + QPointF(0, 4), tip + QPointF(dir * 7, 4)};
    p.setPen(QPen(kSymbol, kStroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(flag);
}

// Ground: three shortening bars under the end of a wire at `top`.
void ground(QPainter& p, QPointF top) {
    stroke(p, kGround);
    for (int i = 0; i < 3; ++i) {
        const qreal half = 10.0 - 4.0 * i;
        const qreal y = top.y() + 4.0 * i;
        p.drawLine(QPointF(top.x() - half, y), QPointF(top.x() + half, y));
    }
}

// NPN transistor with the base bar on the left; the collector and emitter leave it on the
// right at `collector` and `emitter`, the arrow on the emitter pointing away from the base.
void npn(QPainter& p, QPointF base, QPointF collector, QPointF emitter) {
    stroke(p, kSymbol, 3.0);
    p.drawLine(QPointF(base.x() + 1.5, base.y() - 11), QPointF(base.x() + 1.5, base.y() + 11));
    stroke(p, kSymbol);
    const QPointF barTop(base.x() + 3, base.y() - 5);
    const QPointF barBottom(base.x() + 3, base.y() + 5);
    p.drawLine(barTop, collector);
    p.drawLine(barBottom, emitter);

    const QLineF lead(barBottom, emitter);
    const QPointF unit = (emitter - barBottom) / lead.length();
    const QPointF normal(-unit.y(), unit.x());
    const QPointF tip = emitter - unit * 0.5;
    const QPointF rear = tip - unit * 6.5;
    p.setPen(Qt::NoPen);
    p.setBrush(kSymbol);
    p.drawPolygon(QPolygonF{tip, rear + normal * 3.2, rear - normal * 3.2});
}

// Draws `text` with the top left of its ink at `inkTopLeft`, whatever the font's bearings.
void label(QPainter& p, QPoint inkTopLeft, const QString& text) {
    const QRect ink = p.fontMetrics().tightBoundingRect(text);
    p.drawText(inkTopLeft - ink.topLeft(), text);
}

void texts(QPainter& p) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(kText);
    const struct {
        int x, y;
        const char* text;
    } placed[] = {
        {357, 7, "VU"},   {305, 32, "R1"},  {305, 42, "330"},  {310, 102, "M1"},
        {316, 118, "IC"}, {275, 152, "C"},  {295, 183, "Q1"},  {295, 192, "BC547"},
        {245, 175, "B"},  {275, 215, "E"},  {366, 238, "M4"},  {366, 253, "VCE"},
        {5, 188, "VI"},   {65, 170, "R2"},  {64, 203, "56K"},  {139, 162, "M2"},
        {140, 214, "IB"}, {225, 238, "M3"}, {225, 253, "VBE"},
    };
    for (const auto& t : placed) label(p, QPoint(t.x, t.y), QString::fromLatin1(t.text));
}

}  // namespace

QImage drawSchematic() {
    QImage image(390, 306, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Collector branch: supply terminal VU at the top right, R1 and M1 down to the collector node.
    const QPointF collectorNode(285, 160);
    terminal(p, QPointF(331, 10), 23, true);
    wire(p, {{331, 10}, {285, 10}, {285, 24}});
    resistor(p, {285, 24}, {285, 62});
    wire(p, {{285, 62}, {285, 120 - kAmmeterM1}});
    meter(p, {285, 120}, kAmmeterM1, QStringLiteral("A"));
    wire(p, {{285, 120 + kAmmeterM1}, collectorNode});

    // M4 across collector and emitter.
    wire(p, {collectorNode, {347, 160}, {347, 240 - kVoltmeter}});
    meter(p, {347, 240}, kVoltmeter, QStringLiteral("V"));
    wire(p, {{347, 240 + kVoltmeter}, {347, 291}});
    ground(p, {347, 291});

    // Transistor, emitter to ground.
    npn(p, {271, 190}, {285, 177}, {285, 203});
    wire(p, {collectorNode, {285, 177}});
    wire(p, {{285, 203}, {285, 291}});
    ground(p, {285, 291});

    // Base branch: drive terminal VI at the left edge, R2 and M2 to the base junction.
    const QPointF baseJunction(206, 190);
    terminal(p, QPointF(49, 190), 24, false);
    wire(p, {{49, 190}, {60, 190}});
    resistor(p, {60, 190}, {96, 190});
    wire(p, {{96, 190}, {155 - kAmmeterM2, 190}});
    meter(p, {155, 190}, kAmmeterM2, QStringLiteral("A"));
    wire(p, {{155 + kAmmeterM2, 190}, baseJunction, {271, 190}});

    // M3 across base and emitter.
    wire(p, {baseJunction, {206, 240 - kVoltmeter}});
    meter(p, {206, 240}, kVoltmeter, QStringLiteral("V"));
    wire(p, {{206, 240 + kVoltmeter}, {206, 291}});
    ground(p, {206, 291});

    junction(p, collectorNode);
    junction(p, baseJunction);
    texts(p);
    return image;
}
