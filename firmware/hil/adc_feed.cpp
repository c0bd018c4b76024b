#include "firmware/hil/adc_feed.h"

#include <simavr/avr_adc.h>

#include <cstring>

namespace bjthil {

void AdcFeed::attach(avr_t* avr) {
    avr_ = avr;
    inputs_ = avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER),
                            onTrigger, this);
}

void AdcFeed::onTrigger(avr_irq_t*, uint32_t value, void* param) {
    auto* self = static_cast<AdcFeed*>(param);
    // simavr packs the mux bit-fields into the low 32 bits of the IRQ value.
    avr_adc_mux_t mux{};
    static_assert(sizeof mux >= sizeof value, "the mux holds the IRQ value");
    std::memcpy(&mux, &value, sizeof value);
    self->conversions_++;
    // Only single-ended inputs are wired; the others keep simavr's value: the bandgap (MUX
    // 1110) is the chip's own 1.1 V, converted against AVCC, the supply.
    if (mux.kind != ADC_MUX_SINGLE || mux.src > 7) return;
    const int channel = int(mux.src);
    avr_raise_irq(self->inputs_ + channel, self->source_(channel, self->avr_->cycle));
}

}  // namespace bjthil
