#include "sim/circuit_model.h"

#include <algorithm>
#include <cmath>

namespace bjtsim {

CircuitModel::CircuitModel(CircuitParams p)
    : p_(p), collectorFilter_(p.tauCollector), baseFilter_(p.tauBase), rng_(p.seed) {}

void CircuitModel::setDuty(int pin, uint8_t duty, double tSeconds) {
    if (pin == kCollectorPin) {
        collectorFilter_.setInput(dutyVolts(duty), tSeconds);
    } else if (pin == kBasePin) {
        baseFilter_.setInput(dutyVolts(duty), tSeconds);
    }
}

OperatingPoint CircuitModel::operatingPointVolts(double vu, double vi) const {
    return solveOperatingPoint(p_.transistor, p_.rc, p_.rb, vu, vi);
}

OperatingPoint CircuitModel::operatingPoint(uint8_t dutyVU, uint8_t dutyVI) const {
    return operatingPointVolts(dutyVolts(dutyVU), dutyVolts(dutyVI));
}

OperatingPoint CircuitModel::operatingPointAt(double tSeconds) const {
    return operatingPointVolts(collectorFilter_.output(tSeconds), baseFilter_.output(tSeconds));
}

double channelVolts(const OperatingPoint& op, int channel) {
    switch (channel) {
        case ChannelVU:
            return op.vu;
        case ChannelVCE:
            return op.vce;
        case ChannelVI:
            return op.vi;
        case ChannelVBE:
            return op.vbe;
        default:
            return 0.0;
    }
}

double CircuitModel::voltage(int channel, double tSeconds) {
    switch (channel) {
        case ChannelVU:
            return collectorFilter_.output(tSeconds);
        case ChannelVI:
            return baseFilter_.output(tSeconds);
        case ChannelVCE:
        case ChannelVBE:
            return channelVolts(operatingPointAt(tSeconds), channel);
        case 4:
            return p_.channel4Volts;
        case 5:
            return p_.channel5Volts;
        default:
            return 0.0;
    }
}

uint16_t CircuitModel::countOf(double volts) const {
    const double c = std::round(volts / p_.supply * kAdcMax);
    return static_cast<uint16_t>(std::clamp(c, 0.0, double(kAdcMax)));
}

uint16_t CircuitModel::adcCount(int channel, double tSeconds) {
    int count = countOf(voltage(channel, tSeconds));
    if (p_.noise && p_.noiseCounts > 0) {
        // mt19937's output is fixed by the standard, so a seed gives the same noise everywhere.
        const uint32_t span = 2u * uint32_t(p_.noiseCounts) + 1u;
        count += int(rng_() % span) - p_.noiseCounts;
    }
    return static_cast<uint16_t>(std::clamp(count, 0, kAdcMax));
}

}  // namespace bjtsim
