#include "report/plot_colours.h"

#include <algorithm>
#include <cmath>

#include "report/results_table.h"

namespace bjtreport {

QColor stepColour(int step) {
    // Eight hues far enough apart to tell the curves apart, dark enough on white.
    static const QColor colours[kSteps] = {{31, 119, 180},  {255, 127, 14},  {44, 160, 44},
                                           {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
                                           {227, 119, 194}, {23, 190, 207}};
    return colours[std::clamp(step, 0, kSteps - 1)];
}

QColor curveColour(size_t sweep, size_t sweeps, int step) {
    if (sweeps < 2) return stepColour(step);
    // Blues and oranges: two families that stay apart for the colour-blind too, each from a
    // light shade at the lowest base step to a dark one at the highest, as the curves stack.
    static const QColor light[2] = {{107, 174, 214}, {253, 141, 60}};
    static const QColor dark[2] = {{8, 48, 107}, {127, 39, 4}};
    const size_t k = std::min<size_t>(sweep, 1);
    const double t = std::clamp(step, 0, kSteps - 1) / double(kSteps - 1);
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(light[k].red(), dark[k].red()), mix(light[k].green(), dark[k].green()),
                  mix(light[k].blue(), dark[k].blue()));
}

QColor modelColour(size_t sweep, size_t sweeps) {
    return sweeps > 1 ? curveColour(sweep, sweeps, kSteps - 1) : QColor(90, 90, 90);
}

Qt::PenStyle sweepStyle(size_t sweep) { return sweep == 0 ? Qt::SolidLine : Qt::DashLine; }

}  // namespace bjtreport
