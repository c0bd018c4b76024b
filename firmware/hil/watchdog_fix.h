// Mends one fault of simavr 1.6's watchdog: a new timeout written while the watchdog runs
// (WDCE and WDE, then WDE with other prescaler bits) is stored but not applied, so the running
// period goes on. Optiboot relies on it: a byte that is none of its commands makes it set
// 16 ms and spin until the reset starts the sketch; under simavr alone its 1 s ran on. This
// watches WDTCSR beside simavr's own handler and, when a running watchdog is given a new
// period and then left alone for it, asks for the reset that the chip would make.
#pragma once

#include <simavr/sim_avr.h>

#include <atomic>
#include <cstdint>

namespace bjthil {

class WatchdogFix {
public:
    // Call once, after the chip is made; the hook outlives resets.
    void attach(avr_t* avr);
    // True once a reset is due; the caller resets the chip with WDRF set and calls done().
    bool resetDue() const { return due_.load(); }
    void done() { due_ = false; }
    // The chip was reset (by anything): a reset still due, or a period still being waited
    // out, belongs to the program that is gone and must not restart the new one. Simulation
    // thread only.
    void chipReset(avr_t* avr);

private:
    static void onWrite(avr_t* avr, avr_io_addr_t addr, uint8_t value, void* param);
    static avr_cycle_count_t expire(avr_t* avr, avr_cycle_count_t when, void* param);

    uint8_t running_ = 0;  // the enabled value last written, 0 when off
    uint8_t armed_ = 0;    // the value whose period expire() waits out
    std::atomic<bool> due_{false};
};

}  // namespace bjthil
