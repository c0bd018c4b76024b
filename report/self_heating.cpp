/*
 * Steps the thermal RC through the observations in order, and carries its derivatives through the
 * same recursion for a fit. Both functions restart when the sweep number changes, so one sweep's
 * points must stand together, in time order.
 */
#include "report/self_heating.h"

#include <algorithm>
#include <cmath>

namespace bjtreport {

std::vector<double> junctionRises(const std::vector<Observation>& obs, const ThermalRc& rc) {
    std::vector<double> rise(obs.size(), 0.0);
    double t = 0, prevS = 0;
    int sweep = -1;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (obs[i].sweep != sweep) {
            sweep = obs[i].sweep;
            t = sweep == 2 ? rc.sweepTwoStartK : 0.0;
            prevS = 0;
        }
        // A time that runs backwards counts as no interval: a is 1 and the rise stays. After one
        // TAU a is about 0.37, so 37 % of the old rise remains.
        const double a = std::exp(-std::max(0.0, obs[i].tS - prevS) / rc.tauS);
        t = t * a + rc.rthKPerW * obs[i].powerW * (1.0 - a);
        prevS = obs[i].tS;
        rise[i] = t;
    }
    return rise;
}

RiseSlopes junctionRiseSlopes(const std::vector<Observation>& obs, const ThermalRc& rc) {
    RiseSlopes d{std::vector<double>(obs.size(), 0.0), std::vector<double>(obs.size(), 0.0),
                 std::vector<double>(obs.size(), 0.0)};
    double t = 0, prevS = 0, dRth = 0, dTau = 0, dTwo = 0;
    int sweep = -1;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (obs[i].sweep != sweep) {
            sweep = obs[i].sweep;
            t = sweep == 2 ? rc.sweepTwoStartK : 0.0;
            dRth = dTau = 0;
            dTwo = sweep == 2 ? 1.0 : 0.0;
            prevS = 0;
        }
        const double dt = std::max(0.0, obs[i].tS - prevS);
        const double a = std::exp(-dt / rc.tauS), dA = a * dt / rc.tauS;  // dA: a's in ln TAU
        const double heat = rc.rthKPerW * obs[i].powerW;
        dRth = dRth * a + heat * (1.0 - a);
        // Needs the rise from before this point, so it comes before t is updated; t - heat is the
        // new rise's derivative by a.
        dTau = dTau * a + (t - heat) * dA;
        dTwo = dTwo * a;
        t = t * a + heat * (1.0 - a);
        prevS = obs[i].tS;
        d.lnRth[i] = dRth;
        d.lnTau[i] = dTau;
        d.sweepTwoStart[i] = dTwo;
    }
    return d;
}

}  // namespace bjtreport
