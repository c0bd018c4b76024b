/*
 * Paints one laid-out sheet page with a QPainter. Positions and sizes stay in millimetres
 * throughout and pass through Scale just before drawing, so the same page suits devices of
 * different resolution. Title lines and the rule come first, then the group boxes, then the dashed
 * cells, with drawFitted placing the text of each.
 */
#include "matching/sheet/sheet_drawing.h"

#include <QFontMetricsF>
#include <QPen>
#include <algorithm>

namespace matching {

namespace {

// A font's cap height is about 0.7 of its pixel size.
constexpr double kCapShare = 0.7;

// Both conversions use the same factor, so shapes keep their proportions.
class Scale {
public:
    explicit Scale(double unitsPerMm) : k_(unitsPerMm) {}
    QRectF rect(const QRectF& mm) const {
        return QRectF(mm.x() * k_, mm.y() * k_, mm.width() * k_, mm.height() * k_);
    }
    double of(double mm) const { return mm * k_; }

private:
    double k_;
};

// The text in the rectangle at the given cap height, made smaller where it would run wider.
void drawFitted(QPainter& p, const QRectF& rect, const QString& text, double capHeight, bool bold,
                Qt::Alignment align) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    // A cap height of 15 units gives 15 / 0.7 = 21.4, cut to 21 pixels. The floor of 1 is there
    // because Qt wants a pixel size above 0.
    font.setPixelSize(std::max(1, static_cast<int>(capHeight / kCapShare)));
    const double wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide > rect.width() && wide > 0) {
        // Width grows roughly in proportion to size: 30 px text that is 200 wide in a rectangle of
        // 150 becomes 22.5, cut to 22. Cutting down rather than rounding leans towards fitting.
        const double shrunk = font.pixelSize() * rect.width() / wide;
        font.setPixelSize(std::max(1, static_cast<int>(shrunk)));
    }
    p.setFont(font);
    p.drawText(rect, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

void drawBox(QPainter& p, const SheetBox& box, const Scale& s) {
    const QRectF r = s.rect(box.rect);
    p.setPen(QPen(Qt::black, s.of(0.6)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, s.of(2), s.of(2));

    // From here to the end y is the running top edge in millimetres, and each part of the box
    // moves it down by the height it used.
    const double pad = 2.5, inner = box.rect.width() - 2 * pad;
    double y = box.rect.top() + pad;
    p.setPen(Qt::black);
    drawFitted(p, s.rect(QRectF(box.rect.left() + pad, y, inner, 6)), box.heading, s.of(3.6), true,
               Qt::AlignLeft);
    y += 6;
    // Each label in a cell of its own, where the part can be laid while sorting.
    constexpr int across = 2;
    // The 2 taken off is the gap between the two columns: a box 85 mm wide has 80 inside and cells
    // of 39.
    const double cellWidth = (inner - 2) / across, cellHeight = 13;
    for (int i = 0; i < box.labels.size(); ++i) {
        // Cells fill row by row, so index 3 lands in the right column of the second row. Rows are
        // 13 mm apart and the cell 11.4 mm high, leaving 1.6 mm between neighbours.
        const QRectF cell(box.rect.left() + pad + (i % across) * (cellWidth + 2),
                          y + (i / across) * cellHeight + 0.8, cellWidth, cellHeight - 1.6);
        p.setPen(QPen(QColor(150, 150, 150), s.of(0.3)));
        p.setBrush(QColor(242, 242, 242));
        p.drawRect(s.rect(cell));
        p.setPen(Qt::black);
        drawFitted(p, s.rect(cell.adjusted(1, 0, -1, 0)), box.labels[i], s.of(7.5), true,
                   Qt::AlignHCenter);
    }
    // Integer division rounded up to whole rows: 3 labels give (3 + 1) / 2 = 2 rows, 26 mm, and
    // the padding follows.
    y += (box.labels.size() + across - 1) / across * cellHeight + pad;
    for (const QString& line : box.figures) {
        drawFitted(p, s.rect(QRectF(box.rect.left() + pad, y, inner, 5)), line, s.of(2.9), false,
                   Qt::AlignLeft);
        y += 5;
    }
}

}  // namespace

void drawSheetPage(QPainter& painter, const SheetPage& page, double unitsPerMm) {
    const Scale s(unitsPerMm);
    // Paired with the restore at the end, so the caller's pen, brush, font and render hints
    // survive the page.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    for (const SheetLine& line : page.lines)
        drawFitted(painter, s.rect(line.rect), line.text, s.of(line.heightMm), line.bold,
                   Qt::AlignLeft);
    // The rule under the title block.
    painter.setPen(QPen(Qt::black, s.of(0.4)));
    painter.drawLine(QPointF(s.of(kSheetMarginMm), s.of(37)),
                     QPointF(s.of(kSheetWidthMm - kSheetMarginMm), s.of(37)));
    for (const SheetBox& box : page.boxes) drawBox(painter, box, s);
    for (const SheetLine& cell : page.cells) {
        // Set again for each cell, because the text below needs a black pen and would otherwise
        // leave it for the next outline.
        painter.setPen(QPen(QColor(120, 120, 120), s.of(0.3), Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(s.rect(cell.rect));
        painter.setPen(Qt::black);
        drawFitted(painter, s.rect(cell.rect.adjusted(1, 0, -1, 0)), cell.text, s.of(cell.heightMm),
                   cell.bold, Qt::AlignHCenter);
    }
    painter.restore();
}

}  // namespace matching
