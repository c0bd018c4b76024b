// What the board's input pins see from outside. Nothing is wired to the spare pins, so an input
// reads its own pull-up: high with INPUT_PULLUP, low without (left alone, simavr would keep
// whatever level the pin last had). Pins 0 and 1 carry the idle serial line and read high.
// Any pin can be driven to a level from outside instead, as a test fixture would.
#pragma once

#include <simavr/sim_avr.h>

#include <cstdint>

#include "firmware/hil/atmega328p.h"

namespace bjthil {

class PinEnvironment {
public:
    PinEnvironment();
    void attach(avr_t* avr);
    // Drives `pin` (0..19) to `level` 0 or 1 from outside, or releases it with -1. Simulation
    // thread only.
    void drive(int pin, int level);

private:
    static void onPortChange(avr_irq_t* irq, uint32_t value, void* param);
    static avr_cycle_count_t settle(avr_t* avr, avr_cycle_count_t when, void* param);
    void apply();

    avr_t* avr_ = nullptr;
    int8_t drive_[m328p::kPinCount];
};

}  // namespace bjthil
