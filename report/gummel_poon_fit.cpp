#include "report/gummel_poon_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/NonLinearOptimization>

#include "report/analysis.h"
#include "report/least_squares.h"

namespace bjtreport {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kVoltsPerCount = 5.0 / kFullScaleCounts;
constexpr double kCollectorOhm = 330.0, kBaseOhm = 56000.0;
// A count over either resistor or less is no current to fit: five at least, as the gain curve.
constexpr double kMinCounts = 5.0;
// Below this noise a reading is not believed: the converter's own, about half a count RMS.
constexpr double kNoiseFloorCounts = 0.5;

// The parameters in the order of the full vector; the positive ones by their logarithm, so that
// a step of the solver is a ratio and none can cross zero. The two diodes by their current at
// kVRef rather than their saturation current: IS and NF (ISE and NE) are then all but
// independent, where ln IS moves 25 times as far as NF for the same curve.
enum Param {
    LnIsRef,
    Nf,
    LnBf,
    LnIseRef,
    Ne,
    LnIkf,
    LnVaf,
    Re,
    LnRth,
    LnTau,
    RiseTwo,
    Xtb,
    LnBr,
    IbLevel0,  // the relative error of each step's base current level, kSteps of them
    kParams = IbLevel0 + kSteps
};
constexpr double kVRef = 0.65;  // V, amid a small transistor's VBE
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
// Iterations of the heated fit. It starts from the cold fit, which has taken part of the heating
// up in NF, NE, BF and VAF, and the way back runs along directions that a record barely fixes
// (the ideal base current against recombination where that carries most of IB, XTB beside
// them): the solver creeps along them for a few hundred iterations. A run cut shorter ends
// unconverged and the heating is dropped with it, though the fit has found it.
constexpr int kHeatedIterations = 1000;

struct Obs {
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
};

// Variance of a channel's mean from its own readings, never below the converter's noise nor
// below what its rounding leaves. A reading is a whole count: the level behind it lies anywhere
// within half a count, 1/12 count^2. Noise at the converter's input dithers that rounding, and
// readings that differ show it did, so their mean sees through it as through the noise. Readings
// that all agree, or that touch either end of the scale (where the noise is cut off), tell
// nothing finer than the count: the rounding is the same in each, and the mean keeps all of it,
// unless a term of the fit carries it (`roundingElsewhere`).
double meanVariance(const std::array<int, kSamplesPerPoint>& counts, bool roundingElsewhere) {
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
    if (n == 0) return kNaN;
    const double mean = sum / n;
    const double var = n > 1 ? std::max(0.0, (sq - n * mean * mean) / (n - 1)) : 0.0;
    const double reading = std::max({var, kNoiseFloorCounts * kNoiseFloorCounts, kRoundingCounts2});
    const bool dithered = highest > lowest && lowest > 0 && highest < kFullScaleCounts;
    const double counts2 =
        dithered || roundingElsewhere ? reading / n : std::max(reading / n, kRoundingCounts2);
    return counts2 * kVoltsPerCount * kVoltsPerCount;
}

// `levelTerms`: each step's base current level has a term of its own, which carries the
// rounding that VI and VBE keep through the step, so IB's variance leaves it out.
std::vector<Obs> observations(const Record& r, bool levelTerms) {
    std::vector<Obs> out;
    for (const RecordPoint& p : r.points) {
        Obs o;
        o.sweep = p.sweep;
        o.step = p.step;
        o.point = p.point;
        o.tS = p.timeMs * 1e-3;
        o.vbe = p.vbeV;
        o.vce = p.vceV;
        o.ib = p.ibmA * 1e-3;
        o.ic = p.icmA * 1e-3;
        o.lnIb = std::log(o.ib);
        const bool finite = std::isfinite(o.vbe) && std::isfinite(o.vce) && std::isfinite(o.ib) &&
                            std::isfinite(o.ic);
        o.powerW = finite ? std::max(0.0, o.ic * o.vce + o.ib * o.vbe) : 0.0;
        const double vVu = meanVariance(p.count[RecordPoint::VU], false);
        const double vVce = meanVariance(p.count[RecordPoint::VCE], false);
        const double vVbe = meanVariance(p.count[RecordPoint::VBE], false);
        const double vVi = meanVariance(p.count[RecordPoint::VI], levelTerms);
        const double vVbeInIb = meanVariance(p.count[RecordPoint::VBE], levelTerms);
        const double minIb = kMinCounts * kVoltsPerCount / kBaseOhm;
        const double minIc = kMinCounts * kVoltsPerCount / kCollectorOhm;
        const bool resolved = finite && o.ib >= minIb && o.ic >= minIc && o.vce > 0;
        o.used = resolved && o.vce >= kFlatFromVce;
        o.saturated = resolved && o.vce < kFlatFromVce;
        o.varVu = vVu;
        o.varVce = vVce;
        o.varVbe = vVbe;
        o.varIb = (vVi + vVbeInIb) / (kBaseOhm * kBaseOhm);
        if (o.used) {
            const double sIb2 = o.varIb;
            const double sIc2 = (vVu + vVce) / (kCollectorOhm * kCollectorOhm);
            const double nvt = thermalVoltage(kTnomC);
            // VBE's own noise and what IB's noise moves the model's VBE by; IC's own noise and
            // IB's, which the model's IC follows.
            o.sigmaV = std::sqrt(vVbe + nvt * nvt * sIb2 / (o.ib * o.ib));
            o.sigmaLnI = std::sqrt(sIc2 / (o.ic * o.ic) + sIb2 / (o.ib * o.ib));
            o.used = std::isfinite(o.sigmaV) && std::isfinite(o.sigmaLnI);
        }
        out.push_back(o);
    }
    return out;
}

// The internal VBE at which the model's base current is ib, the internal VCE held, and the
// collector current there: Newton on ln IB, from v0. Newton doubles the digits each step, so
// a last step under 0.1 uV leaves an error of the order of 1e-14 V, and IC is taken along the
// tangent to it: from a close start (the solver's previous values) one evaluation suffices.
struct AtIb {
    double v = 0, ic = 0;
};
AtIb atLnIb(const device::TransistorParams& c, double lnIb, double vceInt, double v0) {
    double v = v0, ic = 0;
    for (int k = 0; k < 60; ++k) {
        const device::TransistorCurrents i = device::npnCurrents(c, v, v - vceInt);
        if (!(i.ib > 0)) {
            v += 0.05;
            continue;
        }
        const double slope = (i.dibDvbe + i.dibDvbc) / i.ib;
        const double dv = std::clamp((lnIb - std::log(i.ib)) / slope, -0.1, 0.1);
        v += dv;
        ic = i.ic + (i.dicDvbe + i.dicDvbc) * dv;
        if (std::fabs(dv) < 1e-7) break;
    }
    return {v, ic};
}
AtIb atIb(const device::TransistorParams& c, double ib, double vceInt, double v0) {
    return atLnIb(c, std::log(ib), vceInt, v0);
}
double vbeAtIb(const device::TransistorParams& c, double ib, double vceInt, double v0) {
    return atIb(c, ib, vceInt, v0).v;
}

// A saturated point's sigmas from the card's slopes there. Below the knee IC moves with VCE
// far more than with anything else (up to 1/330 ohm per volt of it, where the resistor pins
// IC), and the measured IC = (VU - VCE) / 330 moves with the same VCE reading the other way:
// the reading's noise counts once, through both. IB's noise goes through the model's own
// slopes, which in saturation are no longer IC's proportion to IB.
void weighSaturated(std::vector<Obs>& obs, const device::TransistorParams& c) {
    constexpr double kDv = 1e-3, kDlnIb = 1e-3;
    for (Obs& o : obs) {
        if (!o.saturated) continue;
        const auto at = [&](double ib, double vce) {
            const AtIb m = atIb(c, ib, vce - (o.ic + ib) * c.re, o.vbe);
            return AtIb{m.v + (o.ic + ib) * c.re, m.ic};
        };
        const AtIb m = at(o.ib, o.vce);
        const AtIb up = at(o.ib, o.vce + kDv), down = at(o.ib, o.vce - kDv);
        const AtIb more = at(o.ib * (1 + kDlnIb), o.vce);
        o.used = m.ic > 0 && up.ic > 0 && down.ic > 0 && more.ic > 0;
        if (!o.used) continue;
        const double dIcDVce = (up.ic - down.ic) / (2 * kDv);
        const double dVbeDVce = (up.v - down.v) / (2 * kDv);
        const double dLnIcDLnIb = std::log(more.ic / m.ic) / kDlnIb;
        const double dVbeDLnIb = (more.v - m.v) / kDlnIb;
        const double relIb2 = o.varIb / (o.ib * o.ib);
        const double vce = (dIcDVce + 1.0 / kCollectorOhm) / o.ic;
        o.sigmaLnI = std::sqrt(o.varVu / (kCollectorOhm * kCollectorOhm * o.ic * o.ic) +
                               vce * vce * o.varVce + dLnIcDLnIb * dLnIcDLnIb * relIb2);
        o.sigmaV =
            std::sqrt(o.varVbe + dVbeDVce * dVbeDVce * o.varVce + dVbeDLnIb * dVbeDLnIb * relIb2);
        o.used =
            std::isfinite(o.sigmaV) && std::isfinite(o.sigmaLnI) && o.sigmaV > 0 && o.sigmaLnI > 0;
    }
}

device::TransistorParams spiceDefaults() { return device::spiceDefaultCard(kTnomC); }

// Which groups of parameters take part; the others are held.
struct Groups {
    bool ise = true, ikf = true, re = true, heat = false, br = false;
    bool brAlone = false;  // BR fitted with every other value held
    bool levels = false;   // each step's base current level has a term of its own
    std::vector<int> free() const {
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
};

device::TransistorParams cardOf(const Eigen::VectorXd& p, const Groups& g) {
    device::TransistorParams c = spiceDefaults();
    c.nf = p[Nf];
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

// The junction's rise above ambient at each point: a first-order RC driven by the measured
// dissipation, each point's held from the previous point's time to its own. "Analisi 1" starts
// cold; what "Analisi 2" starts at depends on the wait between the runs, so it is fitted.
std::vector<double> risesOf(const std::vector<Obs>& obs, const Eigen::VectorXd& p,
                            const Groups& g) {
    std::vector<double> rise(obs.size(), 0.0);
    if (!g.heat) return rise;
    const double rth = std::exp(p[LnRth]), tau = std::exp(p[LnTau]);
    double t = 0, prevS = 0;
    int sweep = -1;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (obs[i].sweep != sweep) {
            sweep = obs[i].sweep;
            t = sweep == 2 ? p[RiseTwo] : 0.0;
            prevS = 0;
        }
        const double a = std::exp(-std::max(0.0, obs[i].tS - prevS) / tau);
        t = t * a + rth * obs[i].powerW * (1.0 - a);
        prevS = obs[i].tS;
        rise[i] = t;
    }
    return rise;
}

// The relative error of a point's measured base current that its step's level term stands
// for, as it moves the model's IC: the forward-active points of "Analisi 1" only (a saturated
// point's VBE, and so its rounding, is another).
double lnIbLevel(const Obs& o, const Eigen::VectorXd& p) {
    if (o.sweep != 1 || o.saturated || o.step < 0 || o.step >= kSteps) return 0.0;
    return p[IbLevel0 + o.step];
}

// Each step's level sigma, relative to its mean base current over its forward-active points.
std::vector<double> levelSigmas(const std::vector<Obs>& obs) {
    std::vector<double> sum(size_t(kSteps), 0.0), sigma(size_t(kSteps), 1.0);
    std::vector<int> n(size_t(kSteps), 0);
    for (const Obs& o : obs) {
        if (o.sweep != 1 || !o.used || o.saturated || o.step < 0 || o.step >= kSteps) continue;
        sum[size_t(o.step)] += o.ib;
        ++n[size_t(o.step)];
    }
    for (size_t k = 0; k < sigma.size(); ++k)
        if (n[k] > 0) sigma[k] = kStepLevelCounts * kVoltsPerCount / kBaseOhm / (sum[k] / n[k]);
    return sigma;
}

// Whether the record's readings keep the converter's rounding: the steps of "Analisi 1" whose
// VI was read a hundred times or more, their means' mean distance from a whole count.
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

// The card at kTnomC + rise, its temperature laws taken from `step` where they were worked out
// for that rise and kept there where not.
device::TransistorParams atRise(const device::TransistorParams& card, double rise,
                                device::KeptTemperatureStep& kept) {
    if (rise == 0.0) return card;
    const double celsius = kTnomC + rise;
    if (!device::stepFits(kept.step, card, celsius))
        kept = device::KeptTemperatureStep{device::temperatureStep(card, celsius)};
    return device::atTemperature(card, kept);
}

struct Residuals {
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    const std::vector<Obs>* obs = nullptr;
    std::vector<size_t> used;
    Eigen::VectorXd base;
    Groups groups;
    std::vector<int> free;
    mutable std::vector<double> vCache;
    // Each point's temperature laws at its last rise: most evaluations (a Jacobian's columns
    // but those of the heating) move the card and leave the rises where they were.
    mutable std::vector<device::KeptTemperatureStep> stepCache;

    int inputs() const { return int(free.size()); }
    std::vector<double> levelSigma;  // of each step's level term, relative
    // One residual per step level beside the points', its term over its sigma; none where
    // the levels are held.
    int levels() const { return groups.levels && !groups.brAlone ? kSteps : 0; }
    int values() const { return int(2 * used.size()) + levels(); }

    Eigen::VectorXd full(const Eigen::VectorXd& x) const {
        Eigen::VectorXd p = base;
        for (size_t k = 0; k < free.size(); ++k) p[free[k]] = x[Eigen::Index(k)];
        return p;
    }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        evaluate(x, f, vCache, vCache, stepCache);
        return 0;
    }

    // The weighted residuals at x, each point's model solved from vFrom (its VBE there left in
    // vTo, which may be the same vector).
    void evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& f, const std::vector<double>& vFrom,
                  std::vector<double>& vTo, std::vector<device::KeptTemperatureStep>& steps) const {
        const Eigen::VectorXd p = full(x);
        const device::TransistorParams card = cardOf(p, groups);
        const std::vector<double> rise = risesOf(*obs, p, groups);
        for (size_t k = 0; k < used.size(); ++k) {
            const Obs& o = (*obs)[used[k]];
            const device::TransistorParams c = atRise(card, rise[used[k]], steps[k]);
            const double ie = o.ic + o.ib;
            const double vceInt = o.vce - ie * c.re;
            const AtIb m = atLnIb(c, o.lnIb, vceInt, vFrom[k]);
            vTo[k] = m.v;
            double rv = (m.v + ie * c.re - o.vbe) / o.sigmaV;
            double ri = m.ic > 0 ? (std::log(m.ic / o.ic) + lnIbLevel(o, p)) / o.sigmaLnI : 1e3;
            if (!std::isfinite(rv)) rv = 1e3;
            if (!std::isfinite(ri)) ri = 1e3;
            f[Eigen::Index(2 * k)] = rv;
            f[Eigen::Index(2 * k + 1)] = ri;
        }
        for (int k = 0; k < levels(); ++k)
            f[Eigen::Index(2 * used.size()) + k] = p[IbLevel0 + k] / levelSigma[size_t(k)];
    }

    // The Jacobian from the model's slopes at x (slopeColumns). Returns the evaluations
    // forward differences would have made, which the solver counts against its limit, so that
    // the limit stays one of iterations.
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const {
        // Evaluated again rather than taken from the solver's last call: each point's VBE solved
        // once more from its own, so that the slopes are taken where x puts it.
        Eigen::VectorXd f0(values());
        evaluate(x, f0, vCache, vCache, stepCache);
        slopeColumns(x, jac);
        return int(x.size()) + 1;
    }

    void slopeColumns(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const;
};

// How each point's rise above ambient moves with RTH, TAU (by their logarithms) and the rise
// "Analisi 2" starts at: risesOf's recursion differentiated along with it.
struct RiseSlopes {
    std::vector<double> lnRth, lnTau, riseTwo;
};
RiseSlopes riseSlopesOf(const std::vector<Obs>& obs, const Eigen::VectorXd& p, const Groups& g) {
    RiseSlopes d{std::vector<double>(obs.size(), 0.0), std::vector<double>(obs.size(), 0.0),
                 std::vector<double>(obs.size(), 0.0)};
    if (!g.heat) return d;
    const double rth = std::exp(p[LnRth]), tau = std::exp(p[LnTau]);
    double t = 0, prevS = 0, dRth = 0, dTau = 0, dTwo = 0;
    int sweep = -1;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (obs[i].sweep != sweep) {
            sweep = obs[i].sweep;
            t = sweep == 2 ? p[RiseTwo] : 0.0;
            dRth = dTau = 0;
            dTwo = sweep == 2 ? 1.0 : 0.0;
            prevS = 0;
        }
        const double dt = std::max(0.0, obs[i].tS - prevS);
        const double a = std::exp(-dt / tau), dA = a * dt / tau;  // dA: a's slope in ln TAU
        const double heat = rth * obs[i].powerW;
        dRth = dRth * a + heat * (1.0 - a);
        dTau = dTau * a + (t - heat) * dA;
        dTwo = dTwo * a;
        t = t * a + heat * (1.0 - a);
        prevS = obs[i].tS;
        d.lnRth[i] = dRth;
        d.lnTau[i] = dTau;
        d.riseTwo[i] = dTwo;
    }
    return d;
}

// The Jacobian from the model's slopes, at x, where evaluate has just left each point's VBE
// there in vCache and its temperature laws in stepCache. A point's VBE solves
// IB(VBE, VBE - VCE') = its measured IB, so a value that moves IB by dIB moves VBE by
// -dIB / (dIB/dVBE) and IC by its own slope plus dIC/dVBE times that. The heating's values
// move a point through its temperature: SPICE's laws give the hot card's slope in it.
void Residuals::slopeColumns(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const {
    jac.setZero();
    std::vector<int> column(size_t(kParams), -1);
    for (size_t k = 0; k < free.size(); ++k) column[size_t(free[k])] = int(k);
    const Eigen::VectorXd p = full(x);
    const device::TransistorParams card = cardOf(p, groups);
    const std::vector<double> rise = risesOf(*obs, p, groups);
    const RiseSlopes riseSlope = riseSlopesOf(*obs, p, groups);
    for (size_t k = 0; k < used.size(); ++k) {
        const Obs& o = (*obs)[used[k]];
        const double r = rise[used[k]];
        const device::TransistorParams c = atRise(card, r, stepCache[k]);
        const double ratlog = r != 0.0 ? stepCache[k].step.ratlog : 0.0;
        const double factlog = r != 0.0 ? stepCache[k].step.factlog : 0.0;
        const double ie = o.ic + o.ib, v = vCache[k], vbc = v - (o.vce - ie * c.re);
        const device::TransistorCurrents i = device::npnCurrents(c, v, vbc);
        const device::TransistorSlopes sl = device::npnSlopes(c, v, vbc);
        const double dIbDv = i.dibDvbe + i.dibDvbc, dIcDv = i.dicDvbe + i.dicDvbc;
        const Eigen::Index rv = Eigen::Index(2 * k), ri = rv + 1;
        // A residual held at its stand-in (no current, or none finite) has no slope.
        const bool vOk = std::isfinite(v) && dIbDv != 0.0, iOk = vOk && i.ic > 0;
        const auto put = [&](int param, double dIb, double dIc, double dVbeOwn) {
            if (column[size_t(param)] < 0) return;
            const Eigen::Index j = column[size_t(param)];
            const double dv = -dIb / dIbDv;
            if (vOk) jac(rv, j) = (dv + dVbeOwn) / o.sigmaV;
            if (iOk) jac(ri, j) = (dIc + dIcDv * dv) / (i.ic * o.sigmaLnI);
        };
        // IS and ISE from their currents at kVRef, so NF and NE move them too.
        const double isPerNf = c.is * kVRef / (c.nf * c.nf * card.vt);
        const double isePerNe = c.ise * (kVRef / (c.ne * c.ne * card.vt) - factlog / (c.ne * c.ne));
        put(LnIsRef, c.is * sl.ib.is, c.is * sl.ic.is, 0.0);
        put(Nf, isPerNf * sl.ib.is + sl.ib.nf, isPerNf * sl.ic.is + sl.ic.nf, 0.0);
        put(LnBf, c.bf * sl.ib.bf, c.bf * sl.ic.bf, 0.0);
        put(LnBr, c.br * sl.ib.br, c.br * sl.ic.br, 0.0);
        put(LnIseRef, c.ise * sl.ib.ise, c.ise * sl.ic.ise, 0.0);
        put(Ne, isePerNe * sl.ib.ise + sl.ib.ne, isePerNe * sl.ic.ise + sl.ic.ne, 0.0);
        put(LnIkf, c.ikf * sl.ib.ikf, c.ikf * sl.ic.ikf, 0.0);
        put(LnVaf, c.vaf * sl.ib.vaf, c.vaf * sl.ic.vaf, 0.0);
        // RE lowers the internal VCE by IE RE, so raises VBC by IE; the terminal VBE gains IE RE.
        put(Re, i.dibDvbc * ie, i.dicDvbc * ie, ie);
        // XTB moves the hot card's BF and BR by exp(ratlog XTB), ISE by its inverse.
        put(Xtb, ratlog * (c.bf * sl.ib.bf + c.br * sl.ib.br - c.ise * sl.ib.ise),
            ratlog * (c.bf * sl.ic.bf + c.br * sl.ic.br - c.ise * sl.ic.ise), 0.0);
        if (groups.heat) {
            // The hot card's values in its temperature T (K): VT with T, IS by the law of
            // factlog, the gains by XTB, ISE by both. Where the point is at ambient its card
            // is the cold one, which the laws give at TNOM.
            const double t = kTnomC + r + 273.15;
            const double dFactlog = (c.eg / c.vt + c.xti) / t, dGain = c.xtb / t;
            const double isePerT = c.ise * (dFactlog / c.ne - dGain);
            const double dIbDt = c.is * dFactlog * sl.ib.is + c.bf * dGain * sl.ib.bf +
                                 c.br * dGain * sl.ib.br + isePerT * sl.ib.ise +
                                 c.vt / t * sl.ib.vt;
            const double dIcDt = c.is * dFactlog * sl.ic.is + c.bf * dGain * sl.ic.bf +
                                 c.br * dGain * sl.ic.br + isePerT * sl.ic.ise +
                                 c.vt / t * sl.ic.vt;
            const size_t at = used[k];
            put(LnRth, dIbDt * riseSlope.lnRth[at], dIcDt * riseSlope.lnRth[at], 0.0);
            put(LnTau, dIbDt * riseSlope.lnTau[at], dIcDt * riseSlope.lnTau[at], 0.0);
            put(RiseTwo, dIbDt * riseSlope.riseTwo[at], dIcDt * riseSlope.riseTwo[at], 0.0);
        }
        if (o.sweep == 1 && !o.saturated && o.step >= 0 && o.step < kSteps && iOk &&
            column[size_t(IbLevel0 + o.step)] >= 0)
            jac(ri, column[size_t(IbLevel0 + o.step)]) = 1.0 / o.sigmaLnI;
    }
    for (int k = 0; k < levels(); ++k)
        if (column[size_t(IbLevel0 + k)] >= 0)
            jac(Eigen::Index(2 * used.size()) + k, column[size_t(IbLevel0 + k)]) =
                1.0 / levelSigma[size_t(k)];
}

struct Solution {
    Eigen::VectorXd p, sigma;  // full vectors; sigma NaN where held
    Eigen::MatrixXd cov;       // full; 0 where held
    double chi2 = 0;
    int dof = 0;
    bool converged = false;
};

Residuals residualsOf(const std::vector<Obs>& obs, const std::vector<size_t>& used,
                      const Eigen::VectorXd& start, const Groups& g) {
    Residuals r;
    r.obs = &obs;
    r.used = used;
    r.base = start;
    r.groups = g;
    r.free = g.free();
    r.vCache.resize(used.size());
    r.stepCache.assign(used.size(), device::KeptTemperatureStep{});
    r.levelSigma = levelSigmas(obs);
    for (size_t k = 0; k < used.size(); ++k) r.vCache[k] = obs[used[k]].vbe;
    return r;
}

Eigen::VectorXd freeOf(const Residuals& r, const Eigen::VectorXd& p) {
    Eigen::VectorXd x(r.inputs());
    for (size_t k = 0; k < r.free.size(); ++k) x[Eigen::Index(k)] = p[r.free[k]];
    return x;
}

void covarianceInto(Solution& s, const Residuals& r, const Eigen::VectorXd& x);

Solution solve(const std::vector<Obs>& obs, const std::vector<size_t>& used,
               const Eigen::VectorXd& start, const Groups& g, int iterations) {
    Residuals r = residualsOf(obs, used, start, g);
    Eigen::VectorXd x = freeOf(r, start);
    Eigen::LevenbergMarquardt<Residuals> lm(r);
    lm.parameters.maxfev = iterations * (r.inputs() + 1);
    lm.parameters.xtol = 1e-7;
    lm.parameters.ftol = 1e-9;
    const int status = lm.minimize(x);

    Solution s;
    s.p = r.full(x);
    s.converged = status > 0 && status <= 4;
    covarianceInto(s, r, x);
    return s;
}

// The residuals' chi^2 at x and the covariance of the free parameters there.
void covarianceInto(Solution& s, const Residuals& r, const Eigen::VectorXd& x) {
    Eigen::VectorXd f(r.values());
    r(x, f);
    s.chi2 = f.squaredNorm();
    s.dof = std::max(1, r.values() - r.inputs());
    // Covariance (J^T W J)^-1 scaled by the residual variance; the residuals are already
    // divided by their sigmas, so J is the weighted Jacobian. A pseudo-inverse keeps a
    // direction the data does not fix from poisoning the others: its sigma comes out huge.
    Eigen::MatrixXd jac(r.values(), r.inputs());
    r.df(x, jac);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac, Eigen::ComputeThinV);
    const Eigen::VectorXd sv = svd.singularValues();
    Eigen::VectorXd inv2 = Eigen::VectorXd::Zero(sv.size());
    for (Eigen::Index k = 0; k < sv.size(); ++k)
        inv2[k] = sv[k] > sv[0] * 1e-12 ? 1.0 / (sv[k] * sv[k]) : 1e30;
    const Eigen::MatrixXd cov =
        svd.matrixV() * inv2.asDiagonal() * svd.matrixV().transpose() * (s.chi2 / s.dof);
    s.sigma = Eigen::VectorXd::Constant(kParams, kNaN);
    s.cov = Eigen::MatrixXd::Zero(kParams, kParams);
    for (size_t k = 0; k < r.free.size(); ++k) {
        s.sigma[r.free[k]] = std::sqrt(cov(Eigen::Index(k), Eigen::Index(k)));
        for (size_t l = 0; l < r.free.size(); ++l)
            s.cov(r.free[k], r.free[l]) = cov(Eigen::Index(k), Eigen::Index(l));
    }
}

// ln IS = a - kVRef / (N VT) from the current a at kVRef and the emission coefficient N: its
// sigma through both and their covariance.
double lnSaturationSigma(const Solution& s, int a, int n) {
    const double g = kVRef / (s.p[n] * s.p[n] * thermalVoltage(kTnomC));
    return std::sqrt(s.cov(a, a) + 2 * g * s.cov(a, n) + g * g * s.cov(n, n));
}
FittedValue saturationValue(const char* name, const Solution& s, int a, int n) {
    const double v = std::exp(s.p[a] - kVRef / (s.p[n] * thermalVoltage(kTnomC)));
    const double sl = lnSaturationSigma(s, a, n);
    return {name, v, v * sl, std::isfinite(s.sigma[a])};
}

FittedValue logValue(const char* name, const Solution& s, int k) {
    const double v = std::exp(s.p[k]);
    return {name, v, v * s.sigma[k], std::isfinite(s.sigma[k])};
}
FittedValue linValue(const char* name, const Solution& s, int k) {
    return {name, s.p[k], s.sigma[k], std::isfinite(s.sigma[k])};
}

// The knee current from the measured gain's fall along the flat region: 1/hFE = (1 + IC/IKF)/BF
// at VBC = 0 (the table's Early voltage takes out VCE's part), over the upper currents, where
// recombination no longer lowers the gain. NaN where the gain does not fall with IC.
double kneeFromGain(const std::vector<Obs>& obs, const std::vector<size_t>& used, double vaf) {
    double icMax = 0;
    for (const size_t i : used) icMax = std::max(icMax, obs[i].ic);
    std::vector<double> ic, inverseGain;
    for (const size_t i : used) {
        const Obs& o = obs[i];
        if (o.ic < 0.2 * icMax) continue;
        ic.push_back(o.ic);
        inverseGain.push_back(o.ib * (1.0 + (o.vce - o.vbe) / vaf) / o.ic);
    }
    const Line l = leastSquaresLine(ic, inverseGain);
    // A fall within its own noise is no knee: the line's slope three sigma above 0.
    if (!(l.slope > 3 * l.slopeSigma && l.intercept > 0)) return kNaN;
    return l.intercept / l.slope;
}

// The solver's starts: IS, BF, NF and VAF the table's; the knee where the measured gain shows
// one, else well above the highest collector current; recombination a few percent of the
// lowest base current, then a larger share at a softer slope. A fit from one start alone can
// settle where one parameter mimics another (a recombination diode below NE = 1 standing in
// for the knee), so each is tried and the best kept.
std::vector<Eigen::VectorXd> startsFromTable(const std::vector<Obs>& obs,
                                             const std::vector<size_t>& used, double is, double bf,
                                             double nf, double vaf) {
    double ibMin = 1e300, icMax = 0, vbeAtMin = 0;
    for (const size_t i : used) {
        if (obs[i].ib < ibMin) {
            ibMin = obs[i].ib;
            vbeAtMin = obs[i].vbe;
        }
        icMax = std::max(icMax, obs[i].ic);
    }
    const double vt = thermalVoltage(kTnomC);
    Eigen::VectorXd start = Eigen::VectorXd::Zero(kParams);
    start[LnIsRef] = std::log(is) + kVRef / (nf * vt);
    start[Nf] = nf;
    start[LnBf] = std::log(bf);
    // A flat region without a slope gives the table an Early voltage of any size; past 10 kV
    // the board's 5 V shows none, and from there the solver's steps in ln VAF run away.
    start[LnVaf] = std::log(std::min(vaf, 1e4));
    start[Re] = 0.0;
    start[LnRth] = std::log(100.0);
    start[LnTau] = std::log(1.0);
    const auto recombination = [&](Eigen::VectorXd p, double share, double ne) {
        p[Ne] = ne;
        p[LnIseRef] = std::log(share * ibMin) + (kVRef - vbeAtMin) / (ne * vt);
        return p;
    };
    const double farKnee = 20 * icMax;
    const double knee = kneeFromGain(obs, used, vaf);
    std::vector<double> knees{farKnee};
    if (std::isfinite(knee) && knee > icMax / 20 && knee < farKnee)
        knees.insert(knees.begin(), knee);
    std::vector<Eigen::VectorXd> starts;
    for (const double k : knees) {
        Eigen::VectorXd p = start;
        p[LnIkf] = std::log(k);
        starts.push_back(recombination(p, 0.05, 1.5));
        starts.push_back(recombination(p, 0.3, 2.0));
    }
    return starts;
}

// A converged fit that meets its points about as well as their noise allows (chi^2/dof up to
// 3: the heating, fitted later, may still be in it), every value within its physical limits,
// is taken as no false minimum: the starts after it are spared. The limit that tells is NE's,
// as a recombination diode below 1 is what stands in for another parameter; RE below 0 is held
// at 0 by the decisions below whichever start gave it.
constexpr double kSettledChi2PerDof = 3.0;
bool settled(const Solution& s) {
    return s.converged && s.chi2 <= kSettledChi2PerDof * s.dof && s.p[Ne] >= 1.0 && s.p[Ne] <= 4.0;
}

// Every group free, from each start to convergence; the lowest chi^2 is kept.
Solution bestOfStarts(const std::vector<Obs>& obs, const std::vector<size_t>& used,
                      const std::vector<Eigen::VectorXd>& starts, const Groups& g) {
    Solution best;
    bool any = false;
    for (const Eigen::VectorXd& start : starts) {
        const Solution s = solve(obs, used, start, g, 200);
        if (!std::isfinite(s.chi2)) continue;
        if (!any || s.chi2 < best.chi2) best = s;
        any = true;
        if (settled(best)) break;
    }
    return any ? best : solve(obs, used, starts.front(), g, 200);
}

// Holding a group may cost the fit this much chi^2, in units of its residual variance, and
// still count as the data not fixing it: three sigma's worth.
constexpr double kHoldCost = 9.0;

// Once the fit has converged, what the data does not fix is held at SPICE's default, one group
// at a time and fitted again: ISE and NE known to no better than a factor e, IKF likewise, RE
// not two sigma above 0. A group is held only where that leaves the fit as good (a group that
// the data does fix in concert with another can show a large sigma of its own). A value past
// its physical limit (NE outside 1 to 4, RE below 0) is held whatever it costs; where that
// makes the fit worse its name goes to `pastLimit`, as the data pushed it there.
void holdWhatTheFitDoesNotFix(const std::vector<Obs>& obs, const std::vector<size_t>& used,
                              Groups& g, Solution& s, QStringList& pastLimit) {
    enum Group { Ise, Ikf, ReGroup };
    const auto isFree = [&](Group k) { return k == Ise ? g.ise : k == Ikf ? g.ikf : g.re; };
    const auto physical = [&](Group k) {
        if (k == Ise) return s.p[Ne] >= 1.0 && s.p[Ne] <= 4.0;
        if (k == ReGroup) return s.p[Re] >= 0.0;
        return true;
    };
    const auto resolved = [&](Group k) {
        if (k == Ise) return lnSaturationSigma(s, LnIseRef, Ne) < 1.0;
        if (k == Ikf) return s.sigma[LnIkf] < 1.0;
        return s.p[Re] > 2 * s.sigma[Re];
    };
    for (int round = 0; round < 3; ++round) {
        bool changed = false;
        for (const Group k : {Ise, Ikf, ReGroup}) {
            if (!isFree(k) || (physical(k) && resolved(k))) continue;
            Groups held = g;
            if (k == Ise) held.ise = false;
            if (k == Ikf) held.ikf = false;
            if (k == ReGroup) held.re = false;
            Eigen::VectorXd from = s.p;
            if (k == ReGroup) from[Re] = 0;
            const Solution h = solve(obs, used, from, held, 200);
            const bool asGood = h.chi2 <= s.chi2 + kHoldCost * s.chi2 / s.dof;
            if (!asGood && physical(k)) continue;
            if (!asGood) pastLimit << QString::fromLatin1(k == Ise ? "NE" : "RE");
            g = held;
            s = h;
            changed = true;
        }
        if (!changed) break;
    }
}

// Whether the cold fit's VBE residuals show heating: each would be the rise at its point times
// the model's dVBE/dT there (about -2 mV/K), the rise linear in RTH for a given TAU. TAU is
// scanned and RTH is a weighted least-squares slope; true where the best is three sigma above 0.
bool heatingSeen(const std::vector<Obs>& obs, const std::vector<size_t>& used,
                 const Eigen::VectorXd& cold, const Groups& g) {
    const device::TransistorParams card = cardOf(cold, g);
    const device::TransistorParams warm = device::atTemperature(card, kTnomC + 1.0);
    std::vector<double> perK(used.size()), residual(used.size()), weight(used.size());
    double chi2 = 0;
    for (size_t k = 0; k < used.size(); ++k) {
        const Obs& o = obs[used[k]];
        const double ie = o.ic + o.ib, vceInt = o.vce - ie * card.re;
        const double v0 = vbeAtIb(card, o.ib, vceInt, o.vbe);
        perK[k] = vbeAtIb(warm, o.ib, vceInt, v0) - v0;
        residual[k] = o.vbe - (v0 + ie * card.re);
        weight[k] = 1.0 / (o.sigmaV * o.sigmaV);
        chi2 += weight[k] * residual[k] * residual[k];
    }
    Groups hot = g;
    hot.heat = true;
    double bestGain = 0;
    for (double tau : {0.3, 0.6, 1.0, 2.0, 3.0, 5.0, 8.0, 15.0}) {
        Eigen::VectorXd p = cold;
        p[LnRth] = 0.0;  // 1 K/W: the rises scale with RTH
        p[LnTau] = std::log(tau);
        p[RiseTwo] = 0.0;
        // "Analisi 2" as if it followed at once: its start the last rise of "Analisi 1".
        const std::vector<double> firstPass = risesOf(obs, p, hot);
        for (size_t i = 0; i < obs.size(); ++i)
            if (obs[i].sweep == 1) p[RiseTwo] = firstPass[i];
        const std::vector<double> rise = risesOf(obs, p, hot);
        double sxy = 0, sxx = 0;
        for (size_t k = 0; k < used.size(); ++k) {
            const double x = rise[used[k]] * perK[k];
            sxy += weight[k] * x * residual[k];
            sxx += weight[k] * x * x;
        }
        if (!(sxx > 0)) continue;
        const double gain = sxy * sxy / sxx;  // the fall of chi^2 that RTH buys
        if (sxy > 0) bestGain = std::max(bestGain, gain);
    }
    const double variance = chi2 / std::max<double>(1.0, double(used.size()) - 1.0);
    return bestGain > 9.0 * variance;
}

}  // namespace

const FittedValue* GummelPoonFit::value(const char* n) const {
    for (const FittedValue& v : values)
        if (qstrcmp(v.name, n) == 0) return &v;
    return nullptr;
}

ModelPoint modelAtIb(const device::TransistorParams& card, double ibmA, double vceV) {
    const double ib = ibmA * 1e-3;
    double ic = 0, v = 0.65;
    // The emitter resistor's drop takes the model's own IC: a few rounds settle it.
    for (int k = 0; k < (card.re > 0 ? 6 : 1); ++k) {
        const double vceInt = vceV - (ic + ib) * card.re;
        const AtIb m = atIb(card, ib, vceInt, v);
        v = m.v;
        ic = m.ic;
    }
    return {ic * 1e3, v + (ic + ib) * card.re};
}

GummelPoonFit fitGummelPoon(const Record& r, double is, double bf, double nf, double vaf) {
    GummelPoonFit out;
    out.card = spiceDefaults();
    if (!(is > 0 && bf > 0 && nf > 0 && vaf > 0)) return out;
    const bool levels = roundingKept(r);
    std::vector<Obs> obs = observations(r, levels);
    std::vector<size_t> used;
    for (size_t i = 0; i < obs.size(); ++i)
        if (obs[i].used) used.push_back(i);
    if (used.size() < 12) return out;

    Groups g;
    g.levels = levels;
    Solution s = bestOfStarts(obs, used, startsFromTable(obs, used, is, bf, nf, vaf), g);
    holdWhatTheFitDoesNotFix(obs, used, g, s, out.pastLimit);
    // Heating, where the data shows it: the thermal resistance five sigma from 0 and a better
    // fit than without. A linear look first spares the solver where there is none to see; it
    // does not give the start, as the cold fit has taken up part of the heating in its other
    // parameters: a small part in still air (100 K/W, 1 s) is the start.
    Groups hot = g;
    hot.heat = true;
    if (heatingSeen(obs, used, s.p, g)) {
        const Solution h = solve(obs, used, s.p, hot, kHeatedIterations);
        if (h.converged && h.sigma[LnRth] < 0.2 && h.chi2 < s.chi2) {
            g = hot;
            s = h;
        }
    }

    out.forwardChi2PerDof = s.chi2 / s.dof;
    // BR from the saturated corners, where the collector junction is forward biased and takes
    // part of the base current: the saturated points weighed by the model's slopes there, once
    // from BR's start and once from its fit. The forward set is held as the forward points
    // gave it: freed beside BR it would trade its fit there for the corners' (the corners also
    // carry RC, NC and ISC, which BR then stands in for). Held at 1 where the record fixes it
    // to no better than a factor e.
    {
        Groups withBr = g;
        withBr.br = true;
        withBr.brAlone = true;
        Eigen::VectorXd from = s.p;
        from[LnBr] = std::log(3.0);
        std::vector<size_t> all = used;
        Solution b = s;
        for (int round = 0; round < 2; ++round) {
            weighSaturated(obs, cardOf(from, withBr));
            all = used;
            for (size_t i = 0; i < obs.size(); ++i)
                if (obs[i].saturated && obs[i].used) all.push_back(i);
            if (all.size() < used.size() + 3) break;
            b = solve(obs, all, from, withBr, round == 0 ? 30 : 200);
            from = b.p;
        }
        if (all.size() >= used.size() + 3 && b.converged && b.sigma[LnBr] < 1.0) {
            g = withBr;
            g.brAlone = false;
            // BR's sigma with the forward set free beside it, at the solution: held, their
            // errors would not show in it.
            Solution joint;
            const Residuals jointResiduals = residualsOf(obs, all, b.p, g);
            covarianceInto(joint, jointResiduals, freeOf(jointResiduals, b.p));
            s.p = b.p;
            s.sigma[LnBr] = joint.sigma[LnBr];
            // The fit now stands on the saturated points too: its chi^2 is theirs and the
            // forward points' together.
            s.chi2 = joint.chi2;
            s.dof = joint.dof;
            used = all;
        } else {
            for (Obs& o : obs)
                if (o.saturated) o.used = false;
        }
    }
    for (const size_t i : used)
        if (obs[i].saturated) ++out.saturatedPoints;

    out.card = cardOf(s.p, g);
    out.points = int(used.size());
    out.residuals = int(2 * used.size());
    out.chi2PerDof = s.chi2 / s.dof;
    out.values.push_back(saturationValue("IS", s, LnIsRef, Nf));
    out.values.push_back(linValue("NF", s, Nf));
    out.values.push_back(logValue("BF", s, LnBf));
    if (g.ise) {
        out.values.push_back(saturationValue("ISE", s, LnIseRef, Ne));
        out.values.push_back(linValue("NE", s, Ne));
    }
    if (g.ikf) out.values.push_back(logValue("IKF", s, LnIkf));
    out.values.push_back(logValue("VAF", s, LnVaf));
    if (g.re) out.values.push_back(linValue("RE", s, Re));
    if (g.br) out.values.push_back(logValue("BR", s, LnBr));
    out.heated = g.heat;
    if (g.heat) {
        out.values.push_back(linValue("XTB", s, Xtb));
        out.rth = logValue("RTH", s, LnRth);
        out.tau = logValue("TAU", s, LnTau);
    }

    // How the model meets the points, and what the heating did to them.
    const std::vector<double> rise = risesOf(obs, s.p, g);
    out.stepRiseK.assign(size_t(kSteps), kNaN);
    double sumV = 0, sumI = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const Obs& o = obs[i];
        if (o.sweep == 1 && o.point == kPoints && o.step >= 0 && o.step < kSteps)
            out.stepRiseK[size_t(o.step)] = rise[i];
        if (o.sweep == 2) out.sweepTwoRiseK = std::max(out.sweepTwoRiseK, rise[i]);
        if (!o.used || o.saturated) continue;
        const device::TransistorParams hotCard =
            rise[i] != 0.0 ? device::atTemperature(out.card, kTnomC + rise[i]) : out.card;
        const ModelPoint m = modelAtIb(hotCard, o.ib * 1e3, o.vce);
        const double ev = (m.vbeV - o.vbe) * 1e3, ei = (m.icmA / (o.ic * 1e3) - 1) * 100;
        sumV += ev * ev;
        sumI += ei * ei;
        out.icWorstPct = std::max(out.icWorstPct, std::fabs(ei));
        if (rise[i] != 0.0) {
            const double cold = modelAtIb(out.card, o.ib * 1e3, o.vce).icmA;
            const double moved = std::fabs(m.icmA / cold - 1) * 100;
            if (moved > out.heatingIcPct) {
                out.heatingIcPct = moved;
                out.heatingSweep = o.sweep;
                out.heatingStep = o.step;
                out.heatingPoint = o.point;
            }
        }
    }
    const double active = double(used.size() - size_t(out.saturatedPoints));
    out.vbeRmsmV = std::sqrt(sumV / active);
    out.icRmsPct = std::sqrt(sumI / active);
    if (!out.heated) std::fill(out.stepRiseK.begin(), out.stepRiseK.end(), 0.0);
    return out;
}

QString spiceModelLine(const GummelPoonFit& f, const QString& name) {
    const QString n = spiceModelName(name);
    if (!f.ok())
        return QStringLiteral("* nessun modello: le misure non hanno punti in zona attiva diretta");
    std::vector<device::CardValue> card;
    for (const FittedValue& v : f.values)
        card.emplace_back(device::spiceParameter(v.name), v.value);
    return QString::fromStdString(device::modelLine(n.toStdString(), card, f.card.tnomC));
}

}  // namespace bjtreport
