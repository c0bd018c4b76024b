#include "firmware/hil/pin_environment.h"

#include <simavr/avr_ioport.h>

#include <initializer_list>

namespace bjthil {

PinEnvironment::PinEnvironment() {
    for (int8_t& d : drive_) d = -1;
    drive_[0] = drive_[1] = 1;  // RX and TX idle high
}

void PinEnvironment::attach(avr_t* avr) {
    avr_ = avr;
    for (char port : {'B', 'C', 'D'}) {
        avr_irq_register_notify(
            avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(port), IOPORT_IRQ_DIRECTION_ALL),
            onPortChange, this);
        avr_irq_register_notify(
            avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(port), IOPORT_IRQ_REG_PORT), onPortChange,
            this);
    }
    apply();
}

void PinEnvironment::drive(int pin, int level) {
    if (pin < 0 || pin >= m328p::kPinCount) return;
    drive_[pin] = int8_t(level < 0 ? -1 : level ? 1 : 0);
    apply();
}

// The port raises these before it has finished its own update of the pins, so the levels are
// put right one cycle later, long before the firmware can read them.
void PinEnvironment::onPortChange(avr_irq_t*, uint32_t, void* param) {
    auto* self = static_cast<PinEnvironment*>(param);
    if (avr_cycle_timer_status(self->avr_, settle, self) == 0)
        avr_cycle_timer_register(self->avr_, 1, settle, self);
}

avr_cycle_count_t PinEnvironment::settle(avr_t*, avr_cycle_count_t, void* param) {
    static_cast<PinEnvironment*>(param)->apply();
    return 0;
}

void PinEnvironment::apply() {
    for (int pin = 0; pin < m328p::kPinCount; ++pin) {
        const m328p::PinLocation loc = m328p::pinLocation(pin);
        const uint8_t mask = uint8_t(1u << loc.bit);
        if (avr_->data[loc.ddrReg] & mask) continue;  // an output reads its own PORT bit
        const bool high = drive_[pin] >= 0 ? drive_[pin] == 1 : (avr_->data[loc.portReg] & mask);
        if (high)
            avr_->data[loc.pinReg] |= mask;
        else
            avr_->data[loc.pinReg] &= uint8_t(~mask);
    }
}

}  // namespace bjthil
