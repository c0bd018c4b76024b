// Least squares: the straight line through points with its quality figures, and a weighted
// Levenberg-Marquardt (Eigen's) for any model with the covariance of what it fits. Knows
// nothing of what the residuals stand for.
#pragma once

#include <Eigen/Core>
#include <vector>

namespace bjtreport {

struct Line {
    double slope, intercept;     // NaN for fewer than two points or no spread in x
    double r2, rms, slopeSigma;  // NaN for fewer than three points as well
};

// y = intercept + slope * x; r2 the coefficient of determination, rms the RMS residual and
// slopeSigma the slope's standard error.
Line leastSquaresLine(const std::vector<double>& x, const std::vector<double>& y);

// A model's residuals, each already divided by its sigma, as functions of the parameters the
// solver moves. A model whose residuals are solved iteratively may keep where each ended at
// evaluate() and start the Jacobian's columns from there.
class WeightedResiduals {
public:
    virtual ~WeightedResiduals() = default;
    virtual int parameters() const = 0;
    virtual int residuals() const = 0;
    // At x, the point the solver stands on (or the one it tries).
    virtual void evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& f) = 0;
    // At x near the last evaluate()'s point, for one column of the Jacobian: called from
    // `worker` threads at once (0 to workers - 1, as prepareWorkers() was told), it must leave
    // what evaluate() kept as it was, so the columns do not depend on their order.
    virtual void evaluateColumn(int worker, const Eigen::VectorXd& x, Eigen::VectorXd& f) const = 0;
    virtual void prepareWorkers(int workers) = 0;
    // The Jacobian from the model's own slopes at x, called right after evaluate(x); false
    // where the model has none, and the solver takes forward differences.
    virtual bool slopes(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const {
        (void)x;
        (void)jac;
        return false;
    }
};

struct WeightedFit {
    Eigen::VectorXd x;
    // The parameters' covariance, (J^T J)^-1 scaled by chi2 / dof; a direction the residuals
    // do not fix comes out with a huge variance rather than poisoning the others.
    Eigen::MatrixXd cov;
    double chi2 = 0;
    int dof = 0;  // residuals less parameters, at least 1
    bool converged = false;
};

// From `start`, to convergence or `iterations` Jacobians' worth of evaluations; the Jacobian
// from the model's slopes, or else by forward differences (sqrt(epsilon) of each value), its
// columns on a few threads. The fit
// comes back with its covariance whether it converged or not.
WeightedFit levenbergMarquardt(WeightedResiduals& r, const Eigen::VectorXd& start, int iterations);
// chi^2 and the covariance at x, the parameters not moved.
WeightedFit weightedCovariance(WeightedResiduals& r, const Eigen::VectorXd& x);

}  // namespace bjtreport
