// The scaled axes of the plots and a panel's frame with its grid, ticks, labels and title; the
// plots' font and their numbers in the decimal separator of the drawing under way.
#pragma once

#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cmath>
#include <vector>

namespace bjtreport {

// A scaled axis: its range, whether it is logarithmic, and where the labelled ticks fall.
struct Axis {
    double lo = 0, hi = 1;
    bool log = false;
    std::vector<double> ticks;
    int decimals = 1;

    double fraction(double v) const {
        if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
        return (v - lo) / (hi - lo);
    }
};

// A plot area and its two axes: where a value lands on the canvas.
struct Panel {
    QRectF frame;
    Axis x, y;
    QPointF at(double vx, double vy) const {
        return {frame.left() + x.fraction(vx) * frame.width(),
                frame.bottom() - y.fraction(vy) * frame.height()};
    }
};

// A linear axis from a nice value at or below lo to one at or above hi, about `wanted` ticks.
Axis linearAxis(double lo, double hi, int wanted);
// Whole decades around [lo, hi] (both positive), ticks at 1, 2 and 5 of each.
Axis logAxis(double lo, double hi);

// The plots' font at `pixels`.
QFont plotFont(int pixels, bool bold = false);

// Makes `numbers` the locale of plotNumber on this thread and returns the one it replaces.
QLocale exchangePlotNumbers(const QLocale& numbers);
// v with `decimals` decimals and the decimal separator of the drawing under way.
QString plotNumber(double v, int decimals);

// The panel's grid, ticks and their numbers, frame, axis labels and title.
void drawAxes(QPainter& p, const Panel& panel, const QString& title, const QString& xLabel,
              const QString& yLabel);

}  // namespace bjtreport
