// The conditions the report's figures and its model are stated at, shared by the table's
// figures, the record's reader and the Gummel-Poon fit.
#pragma once

#include "sweep/sweep_grid.h"

namespace bjtreport {

constexpr double kHfeVce = 1.0;        // V: hFE is stated at this VCE
constexpr double kSatForcedGain = 10;  // VCE(sat) is stated at IC/IB = 10
constexpr double kFlatFromVce = 0.5;   // V: the flat (forward-active) region starts here
constexpr double kTnomC = 25.0;        // bench temperature the model's parameters hold at
// The program asks before an "Analisi 2" that cannot reach this region.
static_assert(kFlatFromVce == sweep::kForwardActiveFromVce);

}  // namespace bjtreport
