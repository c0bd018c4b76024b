#pragma once
// Where an operating point lands on a plot of w x h pixels: a 15-pixel margin on each side,
// the origin at (15, h - 15), 0 to the circuit's supply across, and upwards 0 to the current
// the supply drives through the collector resistor, divided by 1.3, or through the base
// resistor. With the nominal circuit: 0 to 5 V, 0 to 15.1515.../1.3 mA and 0 to 0.0892857...
// mA. Nothing is clamped.

#include <QPoint>

#include "sweep/circuit.h"

namespace analyser {

// Nearest integer, an exact half going to the even neighbour.
int roundHalfEven(long double v);

enum class PlotKind { CollectorCurrent, BaseCurrent };

struct PlotScale {
    double perVolt;      // pixels per V across
    double perMilliamp;  // pixels per mA upwards
};

PlotScale plotScale(PlotKind kind, int width, int height,
                    const sweep::Circuit& circuit = sweep::Circuit{});

QPoint pointPixel(PlotKind kind, int width, int height, double volts, double milliamps,
                  const sweep::Circuit& circuit = sweep::Circuit{});

}  // namespace analyser
