// Gives the simulated converter the circuit's voltage at the moment each conversion starts:
// simavr announces the start with ADC_IRQ_OUT_TRIGGER and the channel, and the result is
// computed from the value we raise on that channel's input.
#pragma once

#include <simavr/sim_avr.h>

#include <functional>

namespace bjthil {

class AdcFeed {
public:
    // Millivolts at `channel` for a conversion that starts at `cycle`.
    using Source = std::function<uint32_t(int channel, avr_cycle_count_t cycle)>;

    explicit AdcFeed(Source source) : source_(std::move(source)) {}
    void attach(avr_t* avr);
    // Conversions started so far.
    uint64_t conversions() const { return conversions_; }

private:
    static void onTrigger(avr_irq_t* irq, uint32_t value, void* param);

    Source source_;
    avr_t* avr_ = nullptr;
    avr_irq_t* inputs_ = nullptr;
    uint64_t conversions_ = 0;
};

}  // namespace bjthil
