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
        const double a = std::exp(-std::max(0.0, obs[i].tS - prevS) / rc.tauS);
        t = t * a + rc.rthKPerW * obs[i].powerW * (1.0 - a);
        prevS = obs[i].tS;
        rise[i] = t;
    }
    return rise;
}

}  // namespace bjtreport
