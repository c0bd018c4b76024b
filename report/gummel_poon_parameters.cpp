/*
 * Translates between the fit's parameter vector and what the model works with. For each evaluation
 * the full vector becomes a transistor card, a rise per observation and a base level term per
 * point; after the solve, entries of a Solution become named values, their sigmas carried through
 * the logarithms.
 */
#include "report/gummel_poon_parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/spice_parameters.h"
#include "report/self_heating.h"
#include "report/stated_conditions.h"

namespace bjtreport::gummelpoon {

// Position in this list is the solver's column number: Residuals copies values in and out by it.
std::vector<int> Groups::free() const {
    if (brAlone) return {LnBr};
    std::vector<int> f{LnIsRef, Nf, LnBf, LnVaf};
    if (br) f.push_back(LnBr);
    if (ise) f.insert(f.end(), {LnIseRef, Ne});
    if (ikf) f.push_back(LnIkf);
    if (re) f.push_back(Re);
    if (heat) f.insert(f.end(), {LnRth, LnTau, RiseTwo, Xtb});
    if (levels)
        for (int k = 0; k < kSteps; ++k) f.push_back(IbLevel0 + k);
    return f;
}

device::TransistorParams spiceDefaults() { return device::spiceDefaultCard(kTnomC); }

device::TransistorParams cardOf(const Eigen::VectorXd& p, const Groups& g) {
    device::TransistorParams c = spiceDefaults();
    c.nf = p[Nf];
    // Needs c.nf set first. With NF 1 and VT 0.026 V, IS is the current at kVRef times exp(-25).
    c.is = std::exp(p[LnIsRef] - kVRef / (c.nf * c.vt));
    c.bf = std::exp(p[LnBf]);
    // A 0 switches VAF and IKF off, as infinite: a step of the solver down the logarithm far
    // enough to underflow would land on the opposite of where it was heading, and a flat
    // direction's step can be that long. The smallest double keeps it the strongest effect.
    c.vaf = std::max(std::exp(p[LnVaf]), std::numeric_limits<double>::min());
    if (g.ise) {
        c.ne = p[Ne];
        c.ise = std::exp(p[LnIseRef] - kVRef / (c.ne * c.vt));
    }
    if (g.ikf) c.ikf = std::max(std::exp(p[LnIkf]), std::numeric_limits<double>::min());
    if (g.re) c.re = p[Re];
    if (g.heat) c.xtb = p[Xtb];
    if (g.br) c.br = std::exp(p[LnBr]);
    return c;
}

std::vector<double> risesOf(const std::vector<Observation>& obs, const Eigen::VectorXd& p,
                            const Groups& g) {
    // Sized by all observations, as Residuals indexes it by observation, not by used point.
    if (!g.heat) return std::vector<double>(obs.size(), 0.0);
    return junctionRises(obs, ThermalRc{std::exp(p[LnRth]), std::exp(p[LnTau]), p[RiseTwo]});
}

double lnIbLevel(const Observation& o, const Eigen::VectorXd& p) {
    // A step outside the range has no entry of its own in p.
    if (o.sweep != 1 || o.saturated || o.step < 0 || o.step >= kSteps) return 0.0;
    return p[IbLevel0 + o.step];
}

double lnSaturationSigma(const Solution& s, int a, int n) {
    // The derivative of -kVRef / (n VT) by n: about 25 for n = 1 and VT = 0.026 V.
    const double g = kVRef / (s.p[n] * s.p[n] * device::thermalVoltage(kTnomC));
    return std::sqrt(s.cov(a, a) + 2 * g * s.cov(a, n) + g * g * s.cov(n, n));
}

FittedValue saturationValue(const char* name, const Solution& s, int a, int n) {
    const double v = std::exp(s.p[a] - kVRef / (s.p[n] * device::thermalVoltage(kTnomC)));
    const double sl = lnSaturationSigma(s, a, n);
    // A held entry has zero covariance, so sl alone would make it look exact; its NaN sigma tells
    // it apart.
    return {name, v, v * sl, std::isfinite(s.sigma[a])};
}

FittedValue logValue(const char* name, const Solution& s, int k) {
    const double v = std::exp(s.p[k]);
    return {name, v, v * s.sigma[k], std::isfinite(s.sigma[k])};
}

FittedValue linValue(const char* name, const Solution& s, int k) {
    return {name, s.p[k], s.sigma[k], std::isfinite(s.sigma[k])};
}

}  // namespace bjtreport::gummelpoon
