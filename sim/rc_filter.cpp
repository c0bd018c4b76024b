/*
 * Each input step restarts the exponential from the voltage reached by then, so the last step is
 * all the history a filter needs.
 */
#include "sim/rc_filter.h"

#include <cmath>

namespace bjtsim {

RcFilter::RcFilter(double tauSeconds, double initialVolts)
    : tau_(tauSeconds), v0_(initialVolts), target_(initialVolts) {}

void RcFilter::setInput(double volts, double tSeconds) {
    const double t = std::fmax(tSeconds, t0_);
    // Must come before t0_ and target_ change, since output() reads both.
    v0_ = output(t);
    t0_ = t;
    target_ = volts;
}

double RcFilter::output(double tSeconds) const {
    const double dt = std::fmax(tSeconds - t0_, 0.0);
    if (tau_ <= 0.0) {
        return target_;
    }
    return target_ + (v0_ - target_) * std::exp(-dt / tau_);
}

}  // namespace bjtsim
