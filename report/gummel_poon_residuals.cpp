#include "report/gummel_poon_residuals.h"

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
