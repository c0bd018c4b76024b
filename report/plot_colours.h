// The plots' colours and line styles: a hue per base step, a colour family per sweep compared,
// the fitted model's line.
#pragma once

#include <QColor>
#include <cstddef>

namespace bjtreport {

// Colour of base step p's curve of a single sweep: eight hues.
QColor stepColour(int step);
// Colour of base step p's curve of sweep `sweep` (0 or 1) of `sweeps` drawn: stepColour alone;
// compared, the first sweep in blues and the second in oranges, so no colour is both's.
QColor curveColour(size_t sweep, size_t sweeps, int step);
// The fitted model's line: grey beside one sweep's coloured points, a sweep's darkest colour
// where two are compared.
QColor modelColour(size_t sweep, size_t sweeps);
// The first sweep's curves solid, the second's dashed.
Qt::PenStyle sweepStyle(size_t sweep);

}  // namespace bjtreport
