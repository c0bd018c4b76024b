#include "report/gummel_poon_steps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/model_at_base_current.h"
#include "report/gummel_poon_residuals.h"
#include "report/stated_conditions.h"

namespace bjtreport::gummelpoon {
namespace {

// Iterations of the heated fit. It starts from the cold fit, which has taken part of the heating
// up in NF, NE, BF and VAF, and the way back runs along directions that a record barely fixes
// (the ideal base current against recombination where that carries most of IB, XTB beside
// them): the solver creeps along them for a few hundred iterations. A run cut shorter ends
// unconverged and the heating is dropped with it, though the fit has found it.
constexpr int kHeatedIterations = 1000;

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
Solution bestOfStarts(const std::vector<Observation>& obs, const std::vector<size_t>& used,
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
void holdWhatTheFitDoesNotFix(const std::vector<Observation>& obs, const std::vector<size_t>& used,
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
bool heatingSeen(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                 const Eigen::VectorXd& cold, const Groups& g) {
    const device::TransistorParams card = cardOf(cold, g);
    const device::TransistorParams warm = device::atTemperature(card, kTnomC + 1.0);
    std::vector<double> perK(used.size()), residual(used.size()), weight(used.size());
    double chi2 = 0;
    for (size_t k = 0; k < used.size(); ++k) {
        const Observation& o = obs[used[k]];
        const double ie = o.ic + o.ib, vceInt = o.vce - ie * card.re;
        const double v0 = device::atIb(card, o.ib, vceInt, o.vbe).v;
        perK[k] = device::atIb(warm, o.ib, vceInt, v0).v - v0;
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

// The saturated points weighed by the card of `from` and taken in beside the forward ones:
// `all` is left with them, and the return is whether there are enough to fix BR.
bool takeSaturated(std::vector<Observation>& obs, const std::vector<size_t>& used,
                   const Eigen::VectorXd& from, const Groups& g, std::vector<size_t>& all) {
    weighSaturated(obs, cardOf(from, g));
    all = used;
    for (size_t i = 0; i < obs.size(); ++i)
        if (obs[i].saturated && obs[i].used) all.push_back(i);
    return all.size() >= used.size() + 3;
}

// The values' figures from the final fit, each with its sigma.
void takeValues(GummelPoonFit& out, const Solution& s, const Groups& g) {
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
}

// Where the rise moved a point's collector current most, from the cold card's to the warm's.
void noteHeatingAt(GummelPoonFit& out, const Observation& o, double warmIcmA) {
    const double cold = device::modelAtIb(out.card, o.ib * 1e3, o.vce).icmA;
    const double moved = std::fabs(warmIcmA / cold - 1) * 100;
    if (!(moved > out.heatingIcPct)) return;
    out.heatingIcPct = moved;
    out.heatingSweep = o.sweep;
    out.heatingStep = o.step;
    out.heatingPoint = o.point;
}

// How the model meets the forward-active points, and what the heating did to them.
void meetThePoints(GummelPoonFit& out, const std::vector<Observation>& obs,
                   const std::vector<size_t>& used, const Solution& s, const Groups& g) {
    const std::vector<double> rise = risesOf(obs, s.p, g);
    out.stepRiseK.assign(size_t(kSteps), std::numeric_limits<double>::quiet_NaN());
    double sumV = 0, sumI = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const Observation& o = obs[i];
        if (o.sweep == 1 && o.point == kPoints && o.step >= 0 && o.step < kSteps)
            out.stepRiseK[size_t(o.step)] = rise[i];
        if (o.sweep == 2) out.sweepTwoRiseK = std::max(out.sweepTwoRiseK, rise[i]);
        if (!o.used || o.saturated) continue;
        const device::TransistorParams hotCard =
            rise[i] != 0.0 ? device::atTemperature(out.card, kTnomC + rise[i]) : out.card;
        const device::ModelPoint m = device::modelAtIb(hotCard, o.ib * 1e3, o.vce);
        const double ev = (m.vbeV - o.vbe) * 1e3, ei = (m.icmA / (o.ic * 1e3) - 1) * 100;
        sumV += ev * ev;
        sumI += ei * ei;
        out.icWorstPct = std::max(out.icWorstPct, std::fabs(ei));
        if (rise[i] != 0.0) noteHeatingAt(out, o, m.icmA);
    }
    const double active = double(used.size() - size_t(out.saturatedPoints));
    out.vbeRmsmV = std::sqrt(sumV / active);
    out.icRmsPct = std::sqrt(sumI / active);
    if (!out.heated) std::fill(out.stepRiseK.begin(), out.stepRiseK.end(), 0.0);
}

}  // namespace

Solution fitForwardActive(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                          const std::vector<Eigen::VectorXd>& starts, Groups& g,
                          QStringList& pastLimit) {
    Solution s = bestOfStarts(obs, used, starts, g);
    holdWhatTheFitDoesNotFix(obs, used, g, s, pastLimit);
    return s;
}

// Heating, where the data shows it: the thermal resistance five sigma from 0 and a better fit
// than without. A linear look first spares the solver where there is none to see; it does not
// give the start, as the cold fit has taken up part of the heating in its other parameters: a
// small part in still air (100 K/W, 1 s) is the start.
void fitSelfHeating(const std::vector<Observation>& obs, const std::vector<size_t>& used, Groups& g,
                    Solution& s) {
    Groups hot = g;
    hot.heat = true;
    if (!heatingSeen(obs, used, s.p, g)) return;
    const Solution h = solve(obs, used, s.p, hot, kHeatedIterations);
    if (h.converged && h.sigma[LnRth] < 0.2 && h.chi2 < s.chi2) {
        g = hot;
        s = h;
    }
}

// BR from the saturated corners, where the collector junction is forward biased and takes part
// of the base current: the saturated points weighed by the model's slopes there, once from
// BR's start and once from its fit. The forward set is held as the forward points gave it:
// freed beside BR it would trade its fit there for the corners' (the corners also carry RC, NC
// and ISC, which BR then stands in for). Held at 1 where the record fixes it to no better than
// a factor e.
void fitReverseGain(std::vector<Observation>& obs, std::vector<size_t>& used, Groups& g,
                    Solution& s) {
    Groups withBr = g;
    withBr.br = true;
    withBr.brAlone = true;
    Eigen::VectorXd from = s.p;
    from[LnBr] = std::log(3.0);
    std::vector<size_t> all = used;
    Solution b = s;
    bool enough = false;
    for (int round = 0; round < 2; ++round) {
        enough = takeSaturated(obs, used, from, withBr, all);
        if (!enough) break;
        b = solve(obs, all, from, withBr, round == 0 ? 30 : 200);
        from = b.p;
    }
    if (!(enough && b.converged && b.sigma[LnBr] < 1.0)) {
        for (Observation& o : obs)
            if (o.saturated) o.used = false;
        return;
    }
    g = withBr;
    g.brAlone = false;
    // BR's sigma with the forward set free beside it, at the solution: held, their errors
    // would not show in it. The fit now stands on the saturated points too: its chi^2 is
    // theirs and the forward points' together.
    const Solution joint = covarianceAt(obs, all, b.p, g);
    s.p = b.p;
    s.sigma[LnBr] = joint.sigma[LnBr];
    s.chi2 = joint.chi2;
    s.dof = joint.dof;
    used = all;
}

void summarise(GummelPoonFit& out, const std::vector<Observation>& obs,
               const std::vector<size_t>& used, const Solution& s, const Groups& g) {
    for (const size_t i : used)
        if (obs[i].saturated) ++out.saturatedPoints;
    out.card = cardOf(s.p, g);
    out.points = int(used.size());
    out.residuals = int(2 * used.size());
    out.chi2PerDof = s.chi2 / s.dof;
    takeValues(out, s, g);
    meetThePoints(out, obs, used, s, g);
}

}  // namespace bjtreport::gummelpoon
