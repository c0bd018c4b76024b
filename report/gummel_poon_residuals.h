// The Gummel-Poon fit's weighted residuals: at each point the model is solved at the measured
// base current and VCE, and its VBE and ln IC are set against the measured ones over their
// sigmas; each step's level term beside them, over its own sigma. The solver and the
// covariance are least_squares.h's.
#pragma once

#include <vector>

#include "report/fit_observations.h"
#include "report/gummel_poon_parameters.h"
#include "report/least_squares.h"
#include "report/self_heating.h"

namespace bjtreport::gummelpoon {

class Residuals : public WeightedResiduals {
public:
    // The points `used` of obs, the parameters that `g` frees moved from `start`.
    Residuals(const std::vector<Observation>& obs, const std::vector<size_t>& used,
              const Eigen::VectorXd& start, const Groups& g);

    int parameters() const override { return int(free_.size()); }
    int residuals() const override { return int(2 * used_.size()) + levels(); }
    void evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& f) override;
    void evaluateColumn(int worker, const Eigen::VectorXd& x, Eigen::VectorXd& f) const override;
    void prepareWorkers(int workers) override;
    bool slopes(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const override;

    // The free parameters of a full vector, and the full vector of free ones.
    Eigen::VectorXd freeOf(const Eigen::VectorXd& p) const;
    Eigen::VectorXd full(const Eigen::VectorXd& x) const;
    // A fit of the free parameters as full vectors, NaN sigmas where held.
    Solution solution(const WeightedFit& fit) const;

private:
    // One residual per step level beside the points'; none where the levels are held.
    int levels() const { return groups_.levels && !groups_.brAlone ? kSteps : 0; }
    // The residuals at x, each point's model solved from vFrom (its VBE there left in vTo,
    // which may be the same vector), its temperature laws kept in `steps`.
    void evaluateFrom(const Eigen::VectorXd& x, Eigen::VectorXd& f,
                      const std::vector<double>& vFrom, std::vector<double>& vTo,
                      std::vector<device::KeptTemperatureStep>& steps) const;

    // Point k's rows of the Jacobian, from the model's slopes at its rise.
    void pointSlopes(size_t k, const device::TransistorParams& card, double rise,
                     const RiseSlopes& riseSlope, const std::vector<int>& column,
                     Eigen::MatrixXd& jac) const;

    const std::vector<Observation>& obs_;
    std::vector<size_t> used_;
    Eigen::VectorXd base_;
    Groups groups_;
    std::vector<int> free_;
    std::vector<double> levelSigma_;  // of each step's level term, relative
    // Each point's VBE where the solver stands, the start of its next solve.
    std::vector<double> v_;
    // Each point's temperature laws at its last rise: most evaluations (a Jacobian's columns
    // but those of the heating) move the card and leave the rises where they were.
    std::vector<device::KeptTemperatureStep> steps_;
    // Each worker's own: the points' VBE of its column and its temperature laws.
    struct Scratch {
        std::vector<double> v;
        std::vector<device::KeptTemperatureStep> steps;
    };
    mutable std::vector<Scratch> scratch_;
};

// The free parameters of `g` fitted from `start`, `iterations` Jacobians at most.
Solution solve(const std::vector<Observation>& obs, const std::vector<size_t>& used,
               const Eigen::VectorXd& start, const Groups& g, int iterations);
// chi^2 and the covariance of the parameters `g` frees, at p.
Solution covarianceAt(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                      const Eigen::VectorXd& p, const Groups& g);

}  // namespace bjtreport::gummelpoon
