#pragma once
// A drawing canvas on a bitmap, with the pen model the plots rely on: the pen keeps its colour,
// width and position between calls; black and 1 pixel wide at first. Drawing is pixel exact
// and never antialiased: a 1-pixel line leaves out its end point; a wider line stamps a square
// of the pen's width at every point of its path; whatever falls outside the bitmap is clipped.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <functional>

namespace platform {

class Canvas {
public:
    Canvas(QImage* image, std::function<void()> changed);

    QColor PenColor() const { return penColor_; }
    int PenWidth() const { return penWidth_; }
    void setPenColor(const QColor& c) { penColor_ = c; }
    void setPenWidth(int w) { penWidth_ = w < 1 ? 1 : w; }
    void setFont(const QFont& f) {
        font_ = f;
        font_.setStyleStrategy(QFont::NoAntialias);
    }

    void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
    void LineTo(int x, int y);
    // Outline in the pen from (x1, y1) to (x2 - 1, y2 - 1), inside filled with the white brush.
    void Rectangle(int x1, int y1, int x2, int y2);
    // The text with its top-left corner at (x, y), on an opaque white background.
    void TextOut(int x, int y, const QString& text);

private:
    void plot(int x, int y, int width);

    QImage* image_;
    std::function<void()> changed_;
    QColor penColor_ = Qt::black;
    int penWidth_ = 1;
    QPoint pos_;
    QColor brushColor_ = Qt::white;
    QFont font_;
};

}  // namespace platform
