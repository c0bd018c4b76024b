/*
 * Draws lines, filled rectangles and text into a QImage that the canvas does not own and that must
 * outlive it. A call that draws ends with the changed_ callback, if one is set. Each QPainter
 * lives in an inner block, so that it has let go of the image before plot() or the callback
 * touches it.
 */
#include "platform/canvas.h"

#include <QPainter>
#include <cstdlib>

namespace platform {

Canvas::Canvas(QImage* image, std::function<void()> changed)
    : image_(image), changed_(std::move(changed)) {
    font_.setStyleStrategy(QFont::NoAntialias);
}

// Width 1 is the point itself; width 2 covers x to x + 1 and y - 1 to y.
void Canvas::plot(int x, int y, int width) {
    // The square lies right of and above the point, the way a mark's step runs.
    const int left = x - (width - 1) / 2, top = y - width / 2;
    const QRgb rgb = penColor_.rgb();
    for (int py = top; py < top + width; ++py)
        for (int px = left; px < left + width; ++px)
            if (px >= 0 && py >= 0 && px < image_->width() && py < image_->height())
                image_->setPixel(px, py, rgb);
}

void Canvas::LineTo(int x, int y) {
    // Bresenham from the pen position; a thin line stops one point short of its end.
    int x0 = pos_.x(), y0 = pos_.y();
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // dy is kept negative, so err weighs both axes at once. From (0, 0) to (3, 1) err starts at 3
    // - 1 = 2, and a thin line sets (0, 0), (1, 0) and (2, 1).
    int err = dx + dy;
    const bool includeEnd = penWidth_ > 1;
    for (;;) {
        const bool atEnd = x0 == x && y0 == y;
        if (atEnd && !includeEnd) break;
        plot(x0, y0, penWidth_);
        if (atEnd) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
    pos_ = QPoint(x, y);
    if (changed_) changed_();
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    {
        QPainter painter(image_);
        // QRect takes both corners as inside, hence the - 1 on the far one.
        painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), brushColor_);
    }
    const QPoint saved = pos_;
    const int savedWidth = penWidth_;
    penWidth_ = 1;
    for (int x = x1; x < x2; ++x) plot(x, y1, 1), plot(x, y2 - 1, 1);
    for (int y = y1; y < y2; ++y) plot(x1, y, 1), plot(x2 - 1, y, 1);
    penWidth_ = savedWidth;
    pos_ = saved;
    if (changed_) changed_();
}

void Canvas::TextOut(int x, int y, const QString& text) {
    {
        QPainter painter(image_);
        painter.setFont(font_);
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(brushColor_);
        painter.setPen(Qt::black);
        // drawText wants the baseline, so the font's ascent is added to make y the top of the
        // text.
        painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    }
    if (changed_) changed_();
}

}  // namespace platform
