#pragma once
// Where an operating point lands on a plot of w x h pixels: a 15-pixel margin on each side,
// the origin at (15, h - 15), 0 to 5 V across, and upwards 0 to 15.1515.../1.3 mA for the
// collector current or 0 to 0.0892857... mA for the base current. Nothing is clamped.

#include <QPoint>

namespace analyser {

// Nearest integer, an exact half going to the even neighbour.
int roundHalfEven(long double v);

enum class PlotKind { CollectorCurrent, BaseCurrent };

struct PlotScale {
    double perVolt;      // pixels per V across
    double perMilliamp;  // pixels per mA upwards
};

PlotScale plotScale(PlotKind kind, int width, int height);

QPoint pointPixel(PlotKind kind, int width, int height, double volts, double milliamps);

}  // namespace analyser
