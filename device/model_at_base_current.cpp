/*
 * Inverts npnCurrents, which gives currents from voltages, by iterating on VBE until the base
 * current matches; modelAtIb wraps that in a second loop for the emitter resistor.
 */
#include "device/model_at_base_current.h"

#include <algorithm>
#include <cmath>

namespace device {

AtIb atLnIb(const TransistorParams& c, double lnIb, double vceInt, double v0) {
    double v = v0, ic = 0;
    for (int k = 0; k < 60; ++k) {
        const TransistorCurrents i = npnCurrents(c, v, v - vceInt);
        if (!(i.ib > 0)) {
            v += 0.05;
            continue;
        }
        // VBC is v - vceInt, so it moves one for one with v and both partial slopes add.
        const double slope = (i.dibDvbe + i.dibDvbc) / i.ib;
        const double dv = std::clamp((lnIb - std::log(i.ib)) / slope, -0.1, 0.1);
        v += dv;
        // Set before the convergence test, so that the final step's correction reaches IC too.
        ic = i.ic + (i.dicDvbe + i.dicDvbc) * dv;
        if (std::fabs(dv) < 1e-7) break;
    }
    return {v, ic};
}

AtIb atIb(const TransistorParams& c, double ib, double vceInt, double v0) {
    return atLnIb(c, std::log(ib), vceInt, v0);
}

ModelPoint modelAtIb(const TransistorParams& card, double ibmA, double vceV) {
    const double ib = ibmA * 1e-3;
    double ic = 0, v = 0.65;
    // The emitter resistor's drop takes the model's own IC: a few rounds settle it.
    for (int k = 0; k < (card.re > 0 ? 6 : 1); ++k) {
        // ic is 0 in the first round, so only ib loads the resistor there.
        const double vceInt = vceV - (ic + ib) * card.re;
        const AtIb m = atIb(card, ib, vceInt, v);
        v = m.v;
        ic = m.ic;
    }
    return {ic * 1e3, v + (ic + ib) * card.re};
}

}  // namespace device
