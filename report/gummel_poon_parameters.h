// The Gummel-Poon fit's parameter vector: which value each entry holds and how, the groups of
// them that take part, the card a vector makes, and the fitted values read back with their
// sigmas. Pure arithmetic.
#pragma once

#include <Eigen/Core>
#include <vector>

#include "device/transistor.h"
#include "report/fit_observations.h"
#include "report/gummel_poon_result.h"
#include "sweep/sweep_grid.h"

namespace bjtreport::gummelpoon {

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

// Which groups of parameters take part; the others are held.
struct Groups {
    bool ise = true, ikf = true, re = true, heat = false, br = false;
    bool brAlone = false;  // BR fitted with every other value held
    bool levels = false;   // each step's base current level has a term of its own
    std::vector<int> free() const;
};

// A fit's full vectors, whatever took part.
struct Solution {
    Eigen::VectorXd p, sigma;  // sigma NaN where held
    Eigen::MatrixXd cov;       // 0 where held
    double chi2 = 0;
    int dof = 0;
    bool converged = false;
};

device::TransistorParams spiceDefaults();
// The card at kTnomC: the groups' values from p, the rest at SPICE's defaults.
device::TransistorParams cardOf(const Eigen::VectorXd& p, const Groups& g);
// The junction's rise at each point, none where the heating does not take part.
std::vector<double> risesOf(const std::vector<Observation>& obs, const Eigen::VectorXd& p,
                            const Groups& g);
// The relative error of a point's measured base current that its step's level term stands
// for, as it moves the model's IC: the forward-active points of "Analisi 1" only (a saturated
// point's VBE, and so its rounding, is another).
double lnIbLevel(const Observation& o, const Eigen::VectorXd& p);

// ln IS from the current at kVRef (entry a) and the emission coefficient (entry n): its sigma
// through both and their covariance.
double lnSaturationSigma(const Solution& s, int a, int n);
FittedValue saturationValue(const char* name, const Solution& s, int a, int n);
FittedValue logValue(const char* name, const Solution& s, int k);
FittedValue linValue(const char* name, const Solution& s, int k);

}  // namespace bjtreport::gummelpoon
