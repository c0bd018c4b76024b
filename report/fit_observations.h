// What each point of a measurement record gives the Gummel-Poon fit: its readings in volts and
// amperes, its dissipation, and the sigmas its residuals are weighed by, from the spread of its
// readings, the converter's noise and what its rounding leaves. Pure arithmetic on parsed points.
#pragma once

#include <vector>

#include "device/transistor.h"
#include "report/record.h"

namespace bjtreport {

struct Observation {
    int sweep = 1, step = 0, point = 1;
    double tS = 0;                            // time since the sweep's start
    double vbe = 0, vce = 0, ib = 0, ic = 0;  // V, A
    double lnIb = 0;                          // the solver's target at every evaluation
    double powerW = 0;
    double sigmaV = 0, sigmaLnI = 0;
    bool used = false;
    // Below kFlatFromVce, with the collector junction forward biased: BR's points. Their
    // sigmas depend on the model's slopes there (weighSaturated), so the variances are kept.
    bool saturated = false;
    double varVu = 0, varVce = 0, varVbe = 0, varIb = 0;
    // The circuit of the point's sweep, which its sigmas are converted with.
    sweep::Circuit circuit;
};

// Whether the record's readings keep the converter's rounding: the steps of "Analisi 1" whose
// VI was read a hundred times or more, their means' mean distance from a whole count.
bool roundingKept(const Record& r);

// Every point of the record, the forward-active ones that resolve a current `used` with their
// sigmas. `levelTerms`: each step's base current level has a term of its own in the fit, which
// carries the rounding that VI and VBE keep through the step, so IB's variance leaves it out.
std::vector<Observation> observations(const Record& r, bool levelTerms);

// Each step's level sigma, relative to its mean base current over its forward-active points.
std::vector<double> levelSigmas(const std::vector<Observation>& obs);

// The saturated points' sigmas from the card's slopes there; a point where the card gives no
// collector current, or no finite sigma, is not `used`.
void weighSaturated(std::vector<Observation>& obs, const device::TransistorParams& card);

}  // namespace bjtreport
