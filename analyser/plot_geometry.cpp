#include "analyser/plot_geometry.h"

#include <cmath>

namespace analyser {

namespace {
constexpr int kMargin = 15;
constexpr long double kCollectorHeadroom = 1.3L;
constexpr long double kMilli = 1000;

// The current the supply drives through a resistor, in mA: one rounding, so that the nominal
// 500/33 and 5/56 mA are the nearest extended values, as the literals 15.151515151515151515
// and 0.089285714285714285714 were.
long double fullScaleMilliamps(const sweep::Circuit& circuit, double ohms) {
    return static_cast<long double>(circuit.supplyVolts) * kMilli / static_cast<long double>(ohms);
}
}  // namespace

int roundHalfEven(long double v) {
    // nearbyint rounds in the current mode, which is to nearest, ties to even.
    return static_cast<int>(std::nearbyint(v));
}

PlotScale plotScale(PlotKind kind, int width, int height, const sweep::Circuit& circuit) {
    const long double across = static_cast<long double>(width - 2 * kMargin) /
                               static_cast<long double>(circuit.supplyVolts);
    const long double span = height - 2 * kMargin;
    const long double up =
        kind == PlotKind::CollectorCurrent
            ? span / fullScaleMilliamps(circuit, circuit.collectorOhms) * kCollectorHeadroom
            : span / fullScaleMilliamps(circuit, circuit.baseOhms);
    return {static_cast<double>(across), static_cast<double>(up)};
}

QPoint pointPixel(PlotKind kind, int width, int height, double volts, double milliamps,
                  const sweep::Circuit& circuit) {
    const PlotScale s = plotScale(kind, width, height, circuit);
    const int y =
        (height - kMargin) - roundHalfEven(static_cast<long double>(milliamps) * s.perMilliamp);
    const int x = kMargin + roundHalfEven(static_cast<long double>(volts) * s.perVolt);
    return {x, y};
}

}  // namespace analyser
