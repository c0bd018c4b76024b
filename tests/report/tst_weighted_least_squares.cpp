// The generic weighted Levenberg-Marquardt on models that are not transistors: where the
// answer is known in closed form (a weighted straight line), where the start is far off (an
// exponential decay), and where the data fixes only a sum of two parameters.
#include <Eigen/Dense>
#include <QtTest>
#include <cmath>
#include <functional>
#include <vector>

#include "report/least_squares.h"

namespace {

// y = model(x, t) at each t, each residual over its sigma.
class Curve : public bjtreport::WeightedResiduals {
public:
    std::function<double(const Eigen::VectorXd&, double)> model;
    std::vector<double> t, y, sigma;
    int n = 0;

    int parameters() const override { return n; }
    int residuals() const override { return int(t.size()); }
    void evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& f) override { residualsAt(x, f); }
    void evaluateColumn(int, const Eigen::VectorXd& x, Eigen::VectorXd& f) const override {
        residualsAt(x, f);
    }
    void prepareWorkers(int) override {}

private:
    void residualsAt(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        for (size_t i = 0; i < t.size(); ++i)
            f[Eigen::Index(i)] = (model(x, t[i]) - y[i]) / sigma[i];
    }
};

// (J^T J)^-1 chi2 / dof from a Jacobian of the weighted residuals worked out by hand.
Eigen::MatrixXd scaledCovariance(const Eigen::MatrixXd& j, double chi2, int dof) {
    return (j.transpose() * j).inverse() * (chi2 / dof);
}

}  // namespace

class TestWeightedLeastSquares : public QObject {
    Q_OBJECT
private slots:
    void lineMatchesTheNormalEquations();
    void decayFromAFarStart_data();
    void decayFromAFarStart();
    void aDirectionTheDataDoesNotFixShowsAsAHugeSigma();
};

void TestWeightedLeastSquares::lineMatchesTheNormalEquations() {
    Curve c;
    c.n = 2;
    c.model = [](const Eigen::VectorXd& x, double t) { return x[0] + x[1] * t; };
    for (int i = 0; i < 12; ++i) {
        c.t.push_back(i);
        c.y.push_back(1.0 + 2.0 * i + 0.1 * std::sin(3.0 * i));
        c.sigma.push_back(0.1 * (1 + i % 3));
    }
    Eigen::MatrixXd j(12, 2);
    Eigen::VectorXd z(12);
    for (int i = 0; i < 12; ++i) {
        j(i, 0) = 1.0 / c.sigma[size_t(i)];
        j(i, 1) = c.t[size_t(i)] / c.sigma[size_t(i)];
        z[i] = c.y[size_t(i)] / c.sigma[size_t(i)];
    }
    const Eigen::VectorXd beta = (j.transpose() * j).ldlt().solve(j.transpose() * z);
    const double chi2 = (j * beta - z).squaredNorm();
    const Eigen::MatrixXd cov = scaledCovariance(j, chi2, 10);

    const bjtreport::WeightedFit fit =
        bjtreport::levenbergMarquardt(c, Eigen::Vector2d(0.0, 0.0), 100);
    QVERIFY(fit.converged);
    QCOMPARE(fit.dof, 10);
    for (int k = 0; k < 2; ++k)
        QVERIFY2(std::fabs(fit.x[k] - beta[k]) < 1e-6 * std::fabs(beta[k]),
                 qPrintable(QStringLiteral("%1 against %2").arg(fit.x[k]).arg(beta[k])));
    QVERIFY2(std::fabs(fit.chi2 / chi2 - 1) < 1e-6, qPrintable(QString::number(fit.chi2)));
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
            QVERIFY2(std::fabs(fit.cov(k, l) / cov(k, l) - 1) < 1e-5,
                     qPrintable(QStringLiteral("cov(%1,%2) %3 against %4")
                                    .arg(k)
                                    .arg(l)
                                    .arg(fit.cov(k, l))
                                    .arg(cov(k, l))));
}

void TestWeightedLeastSquares::decayFromAFarStart_data() {
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("rate");
    QTest::newRow("start below both") << 0.5 << 0.05;
    QTest::newRow("start above both") << 20.0 << 4.0;
}

// y = A exp(-k t) with a percent's ripple on it: back to A 3 and k 0.7 to within the ripple,
// the sigmas those of the exact Jacobian at the solution.
void TestWeightedLeastSquares::decayFromAFarStart() {
    QFETCH(double, amplitude);
    QFETCH(double, rate);
    Curve c;
    c.n = 2;
    c.model = [](const Eigen::VectorXd& x, double t) { return x[0] * std::exp(-x[1] * t); };
    for (int i = 0; i <= 16; ++i) {
        const double t = 0.25 * i, exact = 3.0 * std::exp(-0.7 * t);
        c.t.push_back(t);
        c.y.push_back(exact * (1 + 0.01 * std::sin(7.0 * i)));
        c.sigma.push_back(0.01 * exact);
    }
    const bjtreport::WeightedFit fit =
        bjtreport::levenbergMarquardt(c, Eigen::Vector2d(amplitude, rate), 200);
    QVERIFY(fit.converged);
    QVERIFY2(std::fabs(fit.x[0] - 3.0) < 0.03, qPrintable(QString::number(fit.x[0])));
    QVERIFY2(std::fabs(fit.x[1] - 0.7) < 0.01, qPrintable(QString::number(fit.x[1])));
    Eigen::MatrixXd j(c.residuals(), 2);
    for (int i = 0; i < c.residuals(); ++i) {
        const double e = std::exp(-fit.x[1] * c.t[size_t(i)]);
        j(i, 0) = e / c.sigma[size_t(i)];
        j(i, 1) = -fit.x[0] * c.t[size_t(i)] * e / c.sigma[size_t(i)];
    }
    const Eigen::MatrixXd cov = scaledCovariance(j, fit.chi2, fit.dof);
    for (int k = 0; k < 2; ++k)
        QVERIFY2(std::fabs(std::sqrt(fit.cov(k, k) / cov(k, k)) - 1) < 1e-4,
                 qPrintable(QStringLiteral("sigma %1: %2 against %3")
                                .arg(k)
                                .arg(std::sqrt(fit.cov(k, k)))
                                .arg(std::sqrt(cov(k, k)))));
    // The covariance alone, at the solution, is the solver's own.
    const bjtreport::WeightedFit at = bjtreport::weightedCovariance(c, fit.x);
    QCOMPARE(at.chi2, fit.chi2);
    QCOMPARE(at.cov, fit.cov);
}

// y = (a + b) t: the sum is fixed, the difference not at all. Its direction comes out with a
// sigma beyond any value's, and the sum's stays as the data gives it.
void TestWeightedLeastSquares::aDirectionTheDataDoesNotFixShowsAsAHugeSigma() {
    Curve c;
    c.n = 2;
    c.model = [](const Eigen::VectorXd& x, double t) { return (x[0] + x[1]) * t; };
    for (int i = 1; i <= 10; ++i) {
        c.t.push_back(i);
        c.y.push_back(2.0 * i + 0.05 * std::cos(5.0 * i));
        c.sigma.push_back(0.05);
    }
    const bjtreport::WeightedFit fit =
        bjtreport::levenbergMarquardt(c, Eigen::Vector2d(0.5, 0.5), 100);
    QVERIFY(std::fabs(fit.x[0] + fit.x[1] - 2.0) < 1e-2);
    // The sum's own sigma is 0.05 over the root of the t's squares, 0.0025.
    const double sumSigma = 0.05 / std::sqrt(385.0);
    for (int k = 0; k < 2; ++k)
        QVERIFY2(std::sqrt(fit.cov(k, k)) > 1e4 * sumSigma && std::isfinite(fit.cov(k, k)),
                 qPrintable(QString::number(std::sqrt(fit.cov(k, k)))));
    QVERIFY(fit.cov(0, 1) < 0);  // the two move against each other
}

QTEST_GUILESS_MAIN(TestWeightedLeastSquares)
#include "tst_weighted_least_squares.moc"
