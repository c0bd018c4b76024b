/*
 * Turns timer and port registers into a duty for pins 3 and 5, sampled by a cycle timer that
 * renews itself and tells the listener of changes.
 */
#include "firmware/hil/pwm_probe.h"

#include "firmware/hil/atmega328p.h"

namespace bjthil {

namespace {

struct PwmOutput {
    int pin;
    uint16_t tccrA, ocr;
    uint8_t comHighBit;  // COMxB1; COMxB0 is the bit below
};

constexpr PwmOutput kOutputs[2] = {
    {3, m328p::TCCR2A, m328p::OCR2B, 5},
    {5, m328p::TCCR0A, m328p::OCR0B, 5},
};

}  // namespace

uint8_t PwmProbe::duty(const avr_t* avr, int pin) {
    const PwmOutput& out = pin == 3 ? kOutputs[0] : kOutputs[1];
    const m328p::PinLocation loc = m328p::pinLocation(pin);
    const uint8_t mask = uint8_t(1u << loc.bit);
    if (!(avr->data[loc.ddrReg] & mask)) return 0;
    // Moves the two COM bits down to bits 1 and 0: a TCCRxA of 0x23 gives 2, so the duty is OCRxB.
    const unsigned com = (avr->data[out.tccrA] >> (out.comHighBit - 1)) & 3u;
    const uint8_t ocr = avr->data[out.ocr];
    if (com == 2) return ocr;
    if (com == 3) return uint8_t(255 - ocr);  // inverting; the Arduino core never sets it
    return (avr->data[loc.portReg] & mask) ? 255 : 0;
}

void PwmProbe::attach(avr_t* avr, avr_cycle_count_t periodCycles) {
    period_ = periodCycles;
    avr_cycle_timer_register(avr, 1, sample, this);
}

// last_ is kept, so after a restart the listener hears only duties that differ from those before
// it.
void PwmProbe::rearm(avr_t* avr) { avr_cycle_timer_register(avr, 1, sample, this); }

avr_cycle_count_t PwmProbe::sample(avr_t* avr, avr_cycle_count_t when, void* param) {
    auto* self = static_cast<PwmProbe*>(param);
    for (int i = 0; i < 2; ++i) {
        const uint8_t d = duty(avr, kPins[i]);
        // last_ starts at -1, which no duty equals, so the first sample reports both pins.
        if (d != self->last_[i]) {
            self->last_[i] = d;
            self->listener_(kPins[i], d, when);
        }
    }
    return when + self->period_;
}

}  // namespace bjthil
