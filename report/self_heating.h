// The junction's self-heating as a first-order thermal RC driven by the measured dissipation,
// and the card at the rise it gives a point. Pure arithmetic.
#pragma once

#include <vector>

#include "device/transistor.h"
#include "report/fit_observations.h"

namespace bjtreport {

struct ThermalRc {
    double rthKPerW = 0, tauS = 1;
    // "Analisi 1" starts cold; what "Analisi 2" starts at depends on the wait between the runs.
    double sweepTwoStartK = 0;
};

// The junction's rise above ambient at each point, each point's dissipation held from the
// previous point's time to its own.
std::vector<double> junctionRises(const std::vector<Observation>& obs, const ThermalRc& rc);

// How each point's rise moves with ln RTH, ln TAU and the rise "Analisi 2" starts at: the
// recursion of junctionRises differentiated along with it.
struct RiseSlopes {
    std::vector<double> lnRth, lnTau, sweepTwoStart;
};
RiseSlopes junctionRiseSlopes(const std::vector<Observation>& obs, const ThermalRc& rc);

// The card at `tnomC` + rise, its temperature laws taken from `kept` where they were worked out
// for that rise and kept there where not; the card itself at no rise. Inline: the fit calls it
// for every point at every evaluation, most often at no rise.
inline device::TransistorParams atRise(const device::TransistorParams& card, double tnomC,
                                       double rise, device::KeptTemperatureStep& kept) {
    if (rise == 0.0) return card;
    const double celsius = tnomC + rise;
    if (!device::stepFits(kept.step, card, celsius))
        kept = device::KeptTemperatureStep{device::temperatureStep(card, celsius)};
    return device::atTemperature(card, kept);
}

}  // namespace bjtreport
