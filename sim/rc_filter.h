// First-order RC low-pass fed by a PWM output: the capacitor voltage follows the duty's mean
// (duty/255 of the supply) exponentially, evaluated in closed form, so any time step is exact.
#pragma once

namespace bjtsim {

class RcFilter {
public:
    explicit RcFilter(double tauSeconds, double initialVolts = 0.0);

    // Steps the input to `volts` at time t; the output is continuous across the step.
    // A t earlier than the previous step counts as that step's time.
    void setInput(double volts, double tSeconds);
    double output(double tSeconds) const;
    double input() const { return target_; }
    double tau() const { return tau_; }

private:
    double tau_;
    double t0_ = 0.0;  // time of the last input step
    double v0_;        // output at t0_
    double target_;    // input since t0_
};

}  // namespace bjtsim
