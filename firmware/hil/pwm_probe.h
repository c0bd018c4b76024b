// Watches the two drive outputs, pins 3 (OC2B) and 5 (OC0B), in the timer and port registers.
//
// The duty is what the firmware asked analogWrite for: OCRxB while the timer drives the pin
// (COMxB1 set), and 0 or 255 from the PORT bit otherwise, since analogWrite of 0 or 255 turns the
// timer output off and writes the pin. A pin that is not an output drives nothing: duty 0.
// Registers are read rather than waiting for PWM events because simavr 1.6 does not model the
// phase-correct mode that the Arduino core puts Timer2 in.
#pragma once

#include <simavr/sim_avr.h>

#include <cstdint>
#include <functional>

namespace bjthil {

class PwmProbe {
public:
    using Listener = std::function<void(int pin, uint8_t duty, avr_cycle_count_t cycle)>;

    // `listener` hears every change, and once for each pin at the first sample.
    explicit PwmProbe(Listener listener) : listener_(std::move(listener)) {}
    // Samples every `periodCycles` from now on; call once.
    void attach(avr_t* avr, avr_cycle_count_t periodCycles);
    // Samples again after a reset of the chip, which drops every cycle timer.
    void rearm(avr_t* avr);

    static constexpr int kPins[2] = {3, 5};
    // The duty of pin 3 or 5 as the registers show it now.
    static uint8_t duty(const avr_t* avr, int pin);

private:
    static avr_cycle_count_t sample(avr_t* avr, avr_cycle_count_t when, void* param);

    Listener listener_;
    avr_cycle_count_t period_ = 0;
    int last_[2] = {-1, -1};
};

}  // namespace bjthil
