// What a reader must know before taking a fitted Gummel-Poon model as a result: a fit that
// does not meet its points, a value the data pushed to a limit, a value known to less than its
// own size, an emission coefficient no transistor has. Sentences in the window's language.
#pragma once

#include <QStringList>

#include "report/gummel_poon_fit.h"

namespace bjtreport {

constexpr double kPoorFitChi2PerDof = 3.0;  // well above the 1 of a model that meets its points
constexpr double kPlausibleNfLow = 0.98, kPlausibleNfHigh = 2.0;

// One sentence per finding, in the order above; empty for a sound fit or none at all.
QStringList fitWarnings(const GummelPoonFit& f);

}  // namespace bjtreport
