#include "analyser/plot_geometry.h"

#include <cmath>

namespace analyser {

namespace {
constexpr int kMargin = 15;
// 500/33 mA: 5 V through the 330 ohm collector resistor; 5/56 mA: 5 V through 56 kohm.
constexpr long double kCollectorFullScale = 15.151515151515151515L;
constexpr long double kCollectorHeadroom = 1.3L;
constexpr long double kBaseFullScale = 0.089285714285714285714L;
}  // namespace

int roundHalfEven(long double v) {
    // nearbyint rounds in the current mode, which is to nearest, ties to even.
    return static_cast<int>(std::nearbyint(v));
}

PlotScale plotScale(PlotKind kind, int width, int height) {
    const long double across = static_cast<long double>(width - 2 * kMargin) / 5;
    const long double up = kind == PlotKind::CollectorCurrent
                               ? static_cast<long double>(height - 2 * kMargin) /
                                     kCollectorFullScale * kCollectorHeadroom
                               : static_cast<long double>(height - 2 * kMargin) / kBaseFullScale;
    return {static_cast<double>(across), static_cast<double>(up)};
}

QPoint pointPixel(PlotKind kind, int width, int height, double volts, double milliamps) {
    const PlotScale s = plotScale(kind, width, height);
    const int y =
        (height - kMargin) - roundHalfEven(static_cast<long double>(milliamps) * s.perMilliamp);
    const int x = kMargin + roundHalfEven(static_cast<long double>(volts) * s.perVolt);
    return {x, y};
}

}  // namespace analyser
