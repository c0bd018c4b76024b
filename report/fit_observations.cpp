#include "report/fit_observations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/model_at_base_current.h"
#include "device/spice_parameters.h"
#include "report/stated_conditions.h"

namespace bjtreport {
namespace {

// A count over either resistor or less is no current to fit: five at least, as the gain curve.
constexpr double kMinCounts = 5.0;
// Below this noise a reading is not believed: the converter's own, about half a count RMS.
constexpr double kNoiseFloorCounts = 0.5;
// A step of "Analisi 1" holds one base drive, so its base current is one level read at each of
// its points. Where the converter rounds before its noise (or has none), what the rounding
// leaves in VI and VBE (up to half a count each, which no average removes) is common to all
// of them: sqrt(2/12) counts RMS of VI - VBE. The fit then takes each level's error as a term
// of its own, known to this much, as the table gives each step its own amplitude. Taken as
// exact, a level off by a percent puts its step's IC off by a percent, and the one VAF of all
// steps takes it up, since the steps' flat regions span different VCE: on the board's own
// card (VAF 60) the fit gave 61 to 66 V where each step's own figure was 56 to 62 V. Noise at
// the converter's input dithers the rounding away (a bias of 0.002 count at 0.5 count RMS),
// and there the levels are the readings' own.
constexpr double kStepLevelCounts = 0.408;
// A constant level read many times through a converter that rounds first averages to within
// a few hundredths of a whole count; through noise at its input, to anywhere between two.
// The mean distance of the steps' VI means from a whole count tells the two apart: about
// 0.04 count the one way, 0.25 the other.
constexpr double kRoundingKeptBelowCounts = 0.12;

// Variance of a channel's mean from its own readings, never below the converter's noise nor
// below what its rounding leaves. A reading is a whole count: the level behind it lies anywhere
// within half a count, 1/12 count^2. Noise at the converter's input dithers that rounding, and
// readings that differ show it did, so their mean sees through it as through the noise. Readings
// that all agree, or that touch either end of the scale (where the noise is cut off), tell
// nothing finer than the count: the rounding is the same in each, and the mean keeps all of it,
// unless a term of the fit carries it (`roundingElsewhere`).
double meanVariance(const std::array<int, kSamplesPerPoint>& counts, bool roundingElsewhere,
                    const sweep::Circuit& circuit) {
    constexpr double kRoundingCounts2 = 1.0 / 12.0;
    double sum = 0, sq = 0;
    int n = 0, lowest = kFullScaleCounts, highest = 0;
    for (int c : counts) {
        if (c < 0) continue;
        sum += c;
        sq += double(c) * c;
        lowest = std::min(lowest, c);
        highest = std::max(highest, c);
        ++n;
    }
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double mean = sum / n;
    const double var = n > 1 ? std::max(0.0, (sq - n * mean * mean) / (n - 1)) : 0.0;
    const double reading = std::max({var, kNoiseFloorCounts * kNoiseFloorCounts, kRoundingCounts2});
    const bool dithered = highest > lowest && lowest > 0 && highest < kFullScaleCounts;
    const double counts2 =
        dithered || roundingElsewhere ? reading / n : std::max(reading / n, kRoundingCounts2);
    return counts2 * circuit.countVolts() * circuit.countVolts();
}

// A forward-active point's sigmas: VBE's own noise and what IB's noise moves the model's VBE
// by; IC's own noise and IB's, which the model's IC follows.
void weighForwardActive(Observation& o) {
    const double rc = o.circuit.collectorOhms;
    const double sIc2 = (o.varVu + o.varVce) / (rc * rc);
    const double nvt = device::thermalVoltage(kTnomC);
    o.sigmaV = std::sqrt(o.varVbe + nvt * nvt * o.varIb / (o.ib * o.ib));
    o.sigmaLnI = std::sqrt(sIc2 / (o.ic * o.ic) + o.varIb / (o.ib * o.ib));
    o.used = std::isfinite(o.sigmaV) && std::isfinite(o.sigmaLnI);
}

Observation observation(const RecordPoint& p, bool levelTerms, const sweep::Circuit& c) {
    Observation o;
    o.sweep = p.sweep;
    o.step = p.step;
    o.point = p.point;
    o.tS = p.timeMs * 1e-3;
    o.circuit = c;
    o.vbe = p.vbeV;
    o.vce = p.vceV;
    o.ib = p.ibmA * 1e-3;
    o.ic = p.icmA * 1e-3;
    o.lnIb = std::log(o.ib);
    const bool finite =
        std::isfinite(o.vbe) && std::isfinite(o.vce) && std::isfinite(o.ib) && std::isfinite(o.ic);
    o.powerW = finite ? std::max(0.0, o.ic * o.vce + o.ib * o.vbe) : 0.0;
    o.varVu = meanVariance(p.count[RecordPoint::VU], false, c);
    o.varVce = meanVariance(p.count[RecordPoint::VCE], false, c);
    o.varVbe = meanVariance(p.count[RecordPoint::VBE], false, c);
    const double vVi = meanVariance(p.count[RecordPoint::VI], levelTerms, c);
    const double vVbeInIb = meanVariance(p.count[RecordPoint::VBE], levelTerms, c);
    o.varIb = (vVi + vVbeInIb) / (c.baseOhms * c.baseOhms);
    const double minIb = kMinCounts * c.countVolts() / c.baseOhms;
    const double minIc = kMinCounts * c.countVolts() / c.collectorOhms;
    const bool resolved = finite && o.ib >= minIb && o.ic >= minIc && o.vce > 0;
    o.used = resolved && o.vce >= kFlatFromVce;
    o.saturated = resolved && o.vce < kFlatFromVce;
    if (o.used) weighForwardActive(o);
    return o;
}

}  // namespace

std::vector<Observation> observations(const Record& r, bool levelTerms) {
    std::vector<Observation> out;
    for (const RecordPoint& p : r.points)
        out.push_back(observation(p, levelTerms, r.circuitOf(p.sweep)));
    return out;
}

bool roundingKept(const Record& r) {
    std::vector<double> sum(size_t(kSteps), 0.0);
    std::vector<int> n(size_t(kSteps), 0);
    for (const RecordPoint& p : r.points) {
        if (p.sweep != 1 || p.step < 0 || p.step >= kSteps) continue;
        for (int c : p.count[RecordPoint::VI]) {
            if (c < 0) continue;
            sum[size_t(p.step)] += c;
            ++n[size_t(p.step)];
        }
    }
    double distance = 0;
    int steps = 0;
    for (size_t k = 0; k < sum.size(); ++k) {
        if (n[k] < 100) continue;
        const double mean = sum[k] / n[k];
        distance += std::fabs(mean - std::round(mean));
        ++steps;
    }
    return steps >= 4 && distance / steps < kRoundingKeptBelowCounts;
}

std::vector<double> levelSigmas(const std::vector<Observation>& obs) {
    std::vector<double> sum(size_t(kSteps), 0.0), sigma(size_t(kSteps), 1.0);
    std::vector<double> countVolts(size_t(kSteps), 0.0), baseOhms(size_t(kSteps), 0.0);
    std::vector<int> n(size_t(kSteps), 0);
    for (const Observation& o : obs) {
        if (o.sweep != 1 || !o.used || o.saturated || o.step < 0 || o.step >= kSteps) continue;
        sum[size_t(o.step)] += o.ib;
        ++n[size_t(o.step)];
        countVolts[size_t(o.step)] = o.circuit.countVolts();
        baseOhms[size_t(o.step)] = o.circuit.baseOhms;
    }
    for (size_t k = 0; k < sigma.size(); ++k)
        if (n[k] > 0) sigma[k] = kStepLevelCounts * countVolts[k] / baseOhms[k] / (sum[k] / n[k]);
    return sigma;
}

// Below the knee IC moves with VCE far more than with anything else (up to 1/330 ohm per volt
// of it, where the resistor pins IC), and the measured IC = (VU - VCE) / 330 moves with the
// same VCE reading the other way: the reading's noise counts once, through both. IB's noise
// goes through the model's own slopes, which in saturation are no longer IC's proportion to IB.
void weighSaturated(std::vector<Observation>& obs, const device::TransistorParams& c) {
    constexpr double kDv = 1e-3, kDlnIb = 1e-3;
    for (Observation& o : obs) {
        if (!o.saturated) continue;
        const auto at = [&](double ib, double vce) {
            const device::AtIb m = device::atIb(c, ib, vce - (o.ic + ib) * c.re, o.vbe);
            return device::AtIb{m.v + (o.ic + ib) * c.re, m.ic};
        };
        const device::AtIb m = at(o.ib, o.vce);
        const device::AtIb up = at(o.ib, o.vce + kDv), down = at(o.ib, o.vce - kDv);
        const device::AtIb more = at(o.ib * (1 + kDlnIb), o.vce);
        o.used = m.ic > 0 && up.ic > 0 && down.ic > 0 && more.ic > 0;
        if (!o.used) continue;
        const double dIcDVce = (up.ic - down.ic) / (2 * kDv);
        const double dVbeDVce = (up.v - down.v) / (2 * kDv);
        const double dLnIcDLnIb = std::log(more.ic / m.ic) / kDlnIb;
        const double dVbeDLnIb = (more.v - m.v) / kDlnIb;
        const double relIb2 = o.varIb / (o.ib * o.ib);
        const double rc = o.circuit.collectorOhms;
        const double vce = (dIcDVce + 1.0 / rc) / o.ic;
        o.sigmaLnI = std::sqrt(o.varVu / (rc * rc * o.ic * o.ic) + vce * vce * o.varVce +
                               dLnIcDLnIb * dLnIcDLnIb * relIb2);
        o.sigmaV =
            std::sqrt(o.varVbe + dVbeDVce * dVbeDVce * o.varVce + dVbeDLnIb * dVbeDLnIb * relIb2);
        o.used =
            std::isfinite(o.sigmaV) && std::isfinite(o.sigmaLnI) && o.sigmaV > 0 && o.sigmaLnI > 0;
    }
}

}  // namespace bjtreport
