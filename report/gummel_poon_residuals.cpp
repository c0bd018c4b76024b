#include "report/gummel_poon_residuals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/model_at_base_current.h"
#include "report/self_heating.h"
#include "report/stated_conditions.h"

namespace bjtreport::gummelpoon {

Residuals::Residuals(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                     const Eigen::VectorXd& start, const Groups& g)
    : obs_(obs),
      used_(used),
      base_(start),
      groups_(g),
      free_(g.free()),
      levelSigma_(levelSigmas(obs)),
      v_(used.size()),
      steps_(used.size(), device::KeptTemperatureStep{}) {
    for (size_t k = 0; k < used.size(); ++k) v_[k] = obs[used[k]].vbe;
}

Eigen::VectorXd Residuals::full(const Eigen::VectorXd& x) const {
    Eigen::VectorXd p = base_;
    for (size_t k = 0; k < free_.size(); ++k) p[free_[k]] = x[Eigen::Index(k)];
    return p;
}

Eigen::VectorXd Residuals::freeOf(const Eigen::VectorXd& p) const {
    Eigen::VectorXd x(parameters());
    for (size_t k = 0; k < free_.size(); ++k) x[Eigen::Index(k)] = p[free_[k]];
    return x;
}

void Residuals::evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& f) {
    evaluateFrom(x, f, v_, v_, steps_);
}

void Residuals::evaluateColumn(int worker, const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
    Scratch& s = scratch_[size_t(worker)];
    s.v.resize(used_.size());
    s.steps.resize(used_.size());
    evaluateFrom(x, f, v_, s.v, s.steps);
}

void Residuals::prepareWorkers(int workers) { scratch_.resize(size_t(workers)); }

void Residuals::evaluateFrom(const Eigen::VectorXd& x, Eigen::VectorXd& f,
                             const std::vector<double>& vFrom, std::vector<double>& vTo,
                             std::vector<device::KeptTemperatureStep>& steps) const {
    const Eigen::VectorXd p = full(x);
    const device::TransistorParams card = cardOf(p, groups_);
    const std::vector<double> rise = risesOf(obs_, p, groups_);
    for (size_t k = 0; k < used_.size(); ++k) {
        const Observation& o = obs_[used_[k]];
        const device::TransistorParams c = atRise(card, kTnomC, rise[used_[k]], steps[k]);
        const double ie = o.ic + o.ib;
        const double vceInt = o.vce - ie * c.re;
        const device::AtIb m = device::atLnIb(c, o.lnIb, vceInt, vFrom[k]);
        vTo[k] = m.v;
        double rv = (m.v + ie * c.re - o.vbe) / o.sigmaV;
        double ri = m.ic > 0 ? (std::log(m.ic / o.ic) + lnIbLevel(o, p)) / o.sigmaLnI : 1e3;
        if (!std::isfinite(rv)) rv = 1e3;
        if (!std::isfinite(ri)) ri = 1e3;
        f[Eigen::Index(2 * k)] = rv;
        f[Eigen::Index(2 * k + 1)] = ri;
    }
    for (int k = 0; k < levels(); ++k)
        f[Eigen::Index(2 * used_.size()) + k] = p[IbLevel0 + k] / levelSigma_[size_t(k)];
}

namespace {

// How the hot card's currents move with its temperature T (K): VT with T, IS by the law of
// factlog, the gains by XTB, ISE by both.
struct TemperatureSlope {
    double dIb = 0, dIc = 0;
};
TemperatureSlope temperatureSlope(const device::TransistorParams& c,
                                  const device::TransistorSlopes& sl, double rise) {
    const double t = kTnomC + rise + 273.15;
    const double dFactlog = (c.eg / c.vt + c.xti) / t, dGain = c.xtb / t;
    const double isePerT = c.ise * (dFactlog / c.ne - dGain);
    return {c.is * dFactlog * sl.ib.is + c.bf * dGain * sl.ib.bf + c.br * dGain * sl.ib.br +
                isePerT * sl.ib.ise + c.vt / t * sl.ib.vt,
            c.is * dFactlog * sl.ic.is + c.bf * dGain * sl.ic.bf + c.br * dGain * sl.ic.br +
                isePerT * sl.ic.ise + c.vt / t * sl.ic.vt};
}

}  // namespace

// The Jacobian from the model's slopes at x, where evaluate has just left each point's VBE in v_
// and its temperature laws in steps_. A point's VBE solves IB(VBE, VBE - VCE') = its measured
// IB, so a value that moves IB by dIB moves VBE by -dIB / (dIB/dVBE) and IC by its own slope
// plus dIC/dVBE times that. The heating's values move a point through its temperature.
bool Residuals::slopes(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const {
    jac.setZero();
    std::vector<int> column(size_t(kParams), -1);
    for (size_t k = 0; k < free_.size(); ++k) column[size_t(free_[k])] = int(k);
    const Eigen::VectorXd p = full(x);
    const device::TransistorParams card = cardOf(p, groups_);
    const std::vector<double> rise = risesOf(obs_, p, groups_);
    const RiseSlopes riseSlope =
        groups_.heat
            ? junctionRiseSlopes(obs_, {std::exp(p[LnRth]), std::exp(p[LnTau]), p[RiseTwo]})
            : RiseSlopes{};
    for (size_t k = 0; k < used_.size(); ++k)
        pointSlopes(k, card, rise[used_[k]], riseSlope, column, jac);
    for (int k = 0; k < levels(); ++k)
        if (column[size_t(IbLevel0 + k)] >= 0)
            jac(Eigen::Index(2 * used_.size()) + k, column[size_t(IbLevel0 + k)]) =
                1.0 / levelSigma_[size_t(k)];
    return true;
}

// Point k's two rows of the Jacobian.
void Residuals::pointSlopes(size_t k, const device::TransistorParams& card, double rise,
                            const RiseSlopes& riseSlope, const std::vector<int>& column,
                            Eigen::MatrixXd& jac) const {
    const Observation& o = obs_[used_[k]];
    device::KeptTemperatureStep kept = steps_[k];
    const device::TransistorParams c = atRise(card, kTnomC, rise, kept);
    const double ratlog = rise != 0.0 ? kept.step.ratlog : 0.0;
    const double factlog = rise != 0.0 ? kept.step.factlog : 0.0;
    const double ie = o.ic + o.ib, v = v_[k], vbc = v - (o.vce - ie * c.re);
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
    if (groups_.heat) {
        // At ambient a point's card is the cold one, which the laws give at TNOM.
        const TemperatureSlope dT = temperatureSlope(c, sl, rise);
        const size_t at = used_[k];
        put(LnRth, dT.dIb * riseSlope.lnRth[at], dT.dIc * riseSlope.lnRth[at], 0.0);
        put(LnTau, dT.dIb * riseSlope.lnTau[at], dT.dIc * riseSlope.lnTau[at], 0.0);
        put(RiseTwo, dT.dIb * riseSlope.sweepTwoStart[at], dT.dIc * riseSlope.sweepTwoStart[at],
            0.0);
    }
    if (o.sweep == 1 && !o.saturated && o.step >= 0 && o.step < kSteps && iOk &&
        column[size_t(IbLevel0 + o.step)] >= 0)
        jac(ri, column[size_t(IbLevel0 + o.step)]) = 1.0 / o.sigmaLnI;
}

Solution Residuals::solution(const WeightedFit& fit) const {
    Solution s;
    s.p = full(fit.x);
    s.chi2 = fit.chi2;
    s.dof = fit.dof;
    s.converged = fit.converged;
    s.sigma = Eigen::VectorXd::Constant(kParams, std::numeric_limits<double>::quiet_NaN());
    s.cov = Eigen::MatrixXd::Zero(kParams, kParams);
    for (size_t k = 0; k < free_.size(); ++k) {
        s.sigma[free_[k]] = std::sqrt(fit.cov(Eigen::Index(k), Eigen::Index(k)));
        for (size_t l = 0; l < free_.size(); ++l)
            s.cov(free_[k], free_[l]) = fit.cov(Eigen::Index(k), Eigen::Index(l));
    }
    return s;
}

Solution solve(const std::vector<Observation>& obs, const std::vector<size_t>& used,
               const Eigen::VectorXd& start, const Groups& g, int iterations) {
    Residuals r(obs, used, start, g);
    return r.solution(levenbergMarquardt(r, r.freeOf(start), iterations));
}

Solution covarianceAt(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                      const Eigen::VectorXd& p, const Groups& g) {
    Residuals r(obs, used, p, g);
    return r.solution(weightedCovariance(r, r.freeOf(p)));
}

}  // namespace bjtreport::gummelpoon
