#include "report/least_squares.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <unsupported/Eigen/NonLinearOptimization>

#include "report/parallel_columns.h"

namespace bjtreport {

Line leastSquaresLine(const std::vector<double>& x, const std::vector<double>& y) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Line l{nan, nan, nan, nan, nan};
    const size_t n = x.size();
    if (n < 2) return l;
    // A value without a reading behind it gives no line, not one of NaNs that looks fitted.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return l;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
        syy += (y[i] - my) * (y[i] - my);
    }
    if (!(sxx > 1e-12)) return l;
    l.slope = sxy / sxx;
    l.intercept = my - l.slope * mx;
    if (n < 3) return l;
    double ssr = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = y[i] - (l.intercept + l.slope * x[i]);
        ssr += r * r;
    }
    // Points that do not vary say nothing of how well a line fits them.
    l.r2 = syy > 0 ? 1.0 - ssr / syy : nan;
    l.rms = std::sqrt(ssr / double(n));
    l.slopeSigma = std::sqrt(ssr / double(n - 2) / sxx);
    return l;
}

namespace {

// Four threads at most: a column is some tens of microseconds, and more wait on one another.
int workersFor(int columns) {
    const int cores = int(std::thread::hardware_concurrency());
    return std::max(1, std::min({4, cores, columns}));
}

// The Jacobian from the model's slopes, or by forward differences, their columns shared among
// threads that live as long as the solve, so a solver that asks for a hundred Jacobians starts
// them once.
class ForwardJacobian {
public:
    explicit ForwardJacobian(WeightedResiduals& r) : r_(r) {}

    // Evaluated again at x rather than taken from the solver's last call, so that every column
    // starts from what x itself left. Returns the evaluations it made, which the solver counts
    // against its limit as it would count its own differences'.
    int operator()(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) {
        Eigen::VectorXd f0(r_.residuals());
        r_.evaluate(x, f0);
        if (r_.slopes(x, jac)) return int(x.size()) + 1;
        // The threads start at the first Jacobian the model cannot give itself.
        if (!columns_) {
            columns_.emplace(workersFor(r_.parameters()));
            r_.prepareWorkers(columns_->workers());
            f_.assign(size_t(columns_->workers()), Eigen::VectorXd(r_.residuals()));
        }
        const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
        columns_->run(int(x.size()), [&](int worker, int j) {
            Eigen::VectorXd& f = f_[size_t(worker)];
            Eigen::VectorXd xj = x;
            double h = eps * std::fabs(x[j]);
            if (h == 0.0) h = eps;
            xj[j] += h;
            r_.evaluateColumn(worker, xj, f);
            jac.col(j) = (f - f0) / h;
        });
        return int(x.size()) + 1;
    }

private:
    WeightedResiduals& r_;
    std::optional<ParallelColumns> columns_;
    std::vector<Eigen::VectorXd> f_;  // each worker's column
};

// What Eigen's solver asks of a model.
struct EigenFunctor {
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    WeightedResiduals& r;
    ForwardJacobian& jacobian;
    int inputs() const { return r.parameters(); }
    int values() const { return r.residuals(); }
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        r.evaluate(x, f);
        return 0;
    }
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const { return jacobian(x, jac); }
};

WeightedFit covarianceAt(WeightedResiduals& r, ForwardJacobian& jacobian,
                         const Eigen::VectorXd& x) {
    WeightedFit fit;
    fit.x = x;
    Eigen::VectorXd f(r.residuals());
    r.evaluate(x, f);
    fit.chi2 = f.squaredNorm();
    fit.dof = std::max(1, r.residuals() - r.parameters());
    // The residuals are already divided by their sigmas, so J is the weighted Jacobian. A
    // pseudo-inverse keeps a direction the data does not fix from poisoning the others.
    Eigen::MatrixXd jac(r.residuals(), r.parameters());
    jacobian(x, jac);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac, Eigen::ComputeThinV);
    const Eigen::VectorXd sv = svd.singularValues();
    Eigen::VectorXd inv2 = Eigen::VectorXd::Zero(sv.size());
    for (Eigen::Index k = 0; k < sv.size(); ++k)
        inv2[k] = sv[k] > sv[0] * 1e-12 ? 1.0 / (sv[k] * sv[k]) : 1e30;
    fit.cov = svd.matrixV() * inv2.asDiagonal() * svd.matrixV().transpose() * (fit.chi2 / fit.dof);
    return fit;
}

}  // namespace

WeightedFit levenbergMarquardt(WeightedResiduals& r, const Eigen::VectorXd& start, int iterations) {
    ForwardJacobian jacobian(r);
    EigenFunctor functor{r, jacobian};
    Eigen::LevenbergMarquardt<EigenFunctor> lm(functor);
    lm.parameters.maxfev = iterations * (r.parameters() + 1);
    lm.parameters.xtol = 1e-7;
    lm.parameters.ftol = 1e-9;
    Eigen::VectorXd x = start;
    const int status = lm.minimize(x);
    WeightedFit fit = covarianceAt(r, jacobian, x);
    fit.converged = status > 0 && status <= 4;
    return fit;
}

WeightedFit weightedCovariance(WeightedResiduals& r, const Eigen::VectorXd& x) {
    ForwardJacobian jacobian(r);
    return covarianceAt(r, jacobian, x);
}

}  // namespace bjtreport
