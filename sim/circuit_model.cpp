#include "sim/circuit_model.h"

#include <algorithm>
#include <cmath>

namespace bjtsim {

CircuitModel::CircuitModel(CircuitParams p)
    : p_(p), collectorFilter_(p.tauCollector), baseFilter_(p.tauBase), rng_(p.seed) {}

void CircuitModel::setDuty(int pin, uint8_t duty, double tSeconds) {
    heatUntil(tSeconds);
    if (pin == kCollectorPin || pin == kBasePin) lastChange_ = std::max(lastChange_, tSeconds);
    if (pin == kCollectorPin) {
        collectorFilter_.setInput(dutyVolts(duty), tSeconds);
    } else if (pin == kBasePin) {
        baseFilter_.setInput(dutyVolts(duty), tSeconds);
    }
}

double dissipation(const OperatingPoint& op) { return op.ic * op.vce + op.ib * op.vbe; }

namespace {

// A resistor in the socket and the open terminal: the converter's inputs draw no current, so the
// open node sits at its drive and the resistor divides the other drive with its series resistor.
OperatingPoint resistorInSocket(const CircuitParams& p, double vu, double vi) {
    OperatingPoint op;
    op.vu = vu;
    op.vi = vi;
    op.vce = vu;
    op.vbe = vi;
    if (p.socket == SocketPart::ResistorCE) {
        op.ic = vu / (p.rc + p.socketOhms);
        op.vce = op.ic * p.socketOhms;
    } else {
        op.ib = vi / (p.rb + p.socketOhms);
        op.vbe = op.ib * p.socketOhms;
    }
    return op;
}

}  // namespace

OperatingPoint CircuitModel::solveAt(double vu, double vi, double junctionC) const {
    if (p_.socket != SocketPart::Transistor) return resistorInSocket(p_, vu, vi);
    return solveOperatingPoint(device::atTemperature(p_.transistor, junctionC), p_.rc, p_.rb, vu,
                               vi);
}

OperatingPoint CircuitModel::operatingPointVolts(double vu, double vi) const {
    return solveAt(vu, vi, junctionCelsius());
}

OperatingPoint CircuitModel::operatingPoint(uint8_t dutyVU, uint8_t dutyVI) const {
    const double vu = dutyVolts(dutyVU), vi = dutyVolts(dutyVI);
    OperatingPoint op = solveAt(vu, vi, p_.ambientC);
    if (p_.thermalRth <= 0.0) return op;
    // The temperature the dissipation holds: a fixed point, reached in a few rounds while
    // Rth dP/dT stays well below 1 (no thermal runaway).
    double rise = 0.0;
    for (int i = 0; i < 100; ++i) {
        const double next = p_.thermalRth * dissipation(op);
        const bool done = std::fabs(next - rise) < 1e-9;
        rise = next;
        op = solveAt(vu, vi, p_.ambientC + rise);
        if (done) break;
    }
    return op;
}

void CircuitModel::heatUntil(double tSeconds) {
    if (p_.thermalRth <= 0.0 || p_.thermalTau <= 0.0) return;
    // The dissipation follows the filters, so steps stay short just after a duty change and
    // grow once the drives have settled, where the power moves only with the temperature.
    while (thermalTime_ < tSeconds) {
        const double sinceChange = thermalTime_ - lastChange_;
        const double longest = std::max(0.002, std::min(0.25 * sinceChange, 0.05 * p_.thermalTau));
        const double dt = std::min(tSeconds - thermalTime_, longest);
        const double target = p_.thermalRth * dissipation(operatingPointAt(thermalTime_));
        rise_ += (target - rise_) * -std::expm1(-dt / p_.thermalTau);
        thermalTime_ += dt;
    }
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
    heatUntil(tSeconds);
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
        case ChannelBandgap:
            return p_.bandgap;
        default:
            return 0.0;
    }
}

uint16_t CircuitModel::countOf(double volts) const {
    const double c = std::round(volts / p_.supply * kAdcMax);
    return static_cast<uint16_t>(std::clamp(c, 0.0, double(kAdcMax)));
}

double CircuitModel::inputNoise() {
    // Box-Muller on mt19937's output, which the standard fixes, so a seed gives the same noise
    // everywhere (the library's normal_distribution is not pinned down so).
    constexpr double kTwoTo32 = 4294967296.0;
    for (;;) {
        const double u1 = (rng_() + 0.5) / kTwoTo32, u2 = (rng_() + 0.5) / kTwoTo32;
        const double n = p_.noiseRms * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
        if (std::fabs(n) <= p_.noiseCounts) return n;
    }
}

uint16_t CircuitModel::adcCount(int channel, double tSeconds) {
    const double volts = voltage(channel, tSeconds);
    if (p_.noise && p_.noiseAt == AdcNoise::Input && p_.noiseRms > 0.0 && p_.noiseCounts > 0) {
        const double c = std::round(volts / p_.supply * kAdcMax + inputNoise());
        return static_cast<uint16_t>(std::clamp(c, 0.0, double(kAdcMax)));
    }
    int count = countOf(volts);
    if (p_.noise && p_.noiseAt == AdcNoise::Output && p_.noiseCounts > 0) {
        // mt19937's output is fixed by the standard, so a seed gives the same noise everywhere.
        const uint32_t span = 2u * uint32_t(p_.noiseCounts) + 1u;
        count += int(rng_() % span) - p_.noiseCounts;
    }
    return static_cast<uint16_t>(std::clamp(count, 0, kAdcMax));
}

}  // namespace bjtsim
