#include "report/gummel_poon_starts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/spice_parameters.h"
#include "report/gummel_poon_parameters.h"
#include "report/least_squares.h"
#include "report/stated_conditions.h"

namespace bjtreport::gummelpoon {
namespace {

// The knee current from the measured gain's fall along the flat region: 1/hFE = (1 + IC/IKF)/BF
// at VBC = 0 (the table's Early voltage takes out VCE's part), over the upper currents, where
// recombination no longer lowers the gain. NaN where the gain does not fall with IC.
double kneeFromGain(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                    double vaf) {
    double icMax = 0;
    for (const size_t i : used) icMax = std::max(icMax, obs[i].ic);
    std::vector<double> ic, inverseGain;
    for (const size_t i : used) {
        const Observation& o = obs[i];
        if (o.ic < 0.2 * icMax) continue;
        ic.push_back(o.ic);
        inverseGain.push_back(o.ib * (1.0 + (o.vce - o.vbe) / vaf) / o.ic);
    }
    const Line l = leastSquaresLine(ic, inverseGain);
    // A fall within its own noise is no knee: the line's slope three sigma above 0.
    if (!(l.slope > 3 * l.slopeSigma && l.intercept > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return l.intercept / l.slope;
}

}  // namespace

std::vector<Eigen::VectorXd> startsFromTable(const std::vector<Observation>& obs,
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
    const double vt = device::thermalVoltage(kTnomC);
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

}  // namespace bjtreport::gummelpoon
