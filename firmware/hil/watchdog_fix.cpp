/*
 * Times a reset-only watchdog whose setting changes while it runs: onWrite starts a cycle timer,
 * expire marks the reset due, and chipReset clears the state.
 */
#include "firmware/hil/watchdog_fix.h"

#include "firmware/hil/atmega328p.h"

namespace bjthil {

namespace {

constexpr avr_io_addr_t kWdtcsr = 0x60;
constexpr uint8_t kWde = 1u << 3, kWdie = 1u << 6, kWdce = 1u << 4;

// Cycles of one period: 2048 << WDP cycles of the 128 kHz watchdog oscillator.
avr_cycle_count_t periodCycles(uint8_t wdtcsr) {
    // The fourth prescaler bit sits apart, in bit 5: 0x29 gives 9, so 2048 << 9 oscillator cycles
    // times 125 make 131072000 clock cycles, about 8.2 s.
    const unsigned wdp = (wdtcsr & 7u) | ((wdtcsr >> 5) & 1u) << 3;
    return avr_cycle_count_t(2048u << wdp) * (m328p::kClockHz / 128000);
}

}  // namespace

void WatchdogFix::attach(avr_t* avr) { avr_register_io_write(avr, kWdtcsr, onWrite, this); }

void WatchdogFix::onWrite(avr_t* avr, avr_io_addr_t, uint8_t, void* param) {
    auto* self = static_cast<WatchdogFix*>(param);
    // simavr's handler has run first: the register holds what the chip now has.
    const uint8_t now = avr->data[kWdtcsr] & uint8_t(~kWdce);
    const bool resets = (now & kWde) && !(now & kWdie);
    if (!resets) {
        // Zero can mean "not running" because a stored setting has WDE set.
        self->running_ = self->armed_ = 0;
        avr_cycle_timer_cancel(avr, expire, self);
        return;
    }
    // The first enabling write is only recorded, and repeating the same setting leaves a pending
    // timer alone.
    if (self->running_ != 0 && now != self->running_) {
        self->armed_ = now;
        avr_cycle_timer_cancel(avr, expire, self);
        avr_cycle_timer_register(avr, periodCycles(now), expire, self);
    }
    self->running_ = now;
}

void WatchdogFix::chipReset(avr_t* avr) {
    avr_cycle_timer_cancel(avr, expire, this);
    running_ = armed_ = 0;
    due_ = false;
}

avr_cycle_count_t WatchdogFix::expire(avr_t* avr, avr_cycle_count_t, void* param) {
    auto* self = static_cast<WatchdogFix*>(param);
    // Counts only if the register still holds the setting this timer was started for.
    if ((avr->data[kWdtcsr] & uint8_t(~kWdce)) == self->armed_) self->due_ = true;
    return 0;
}

}  // namespace bjthil
