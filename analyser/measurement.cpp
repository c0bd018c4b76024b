#include "analyser/measurement.h"

#include "platform/format.h"

namespace analyser {

namespace {

constexpr long double kMilli = 1000;

// Counts times the supply, then divided by the full-scale count. A count is below 2^17 and the
// supply a double, so the product is exact in extended precision: at a whole supply (the
// nominal 5 V) it is the integer product, and only the division and what follows round.
long double volts(int32_t counts, const sweep::Circuit& circuit) {
    return static_cast<long double>(counts) * static_cast<long double>(circuit.supplyVolts) /
           static_cast<long double>(circuit.fullScaleCounts);
}

}  // namespace

OperatingPoint computeOperatingPoint(const BlockAverages& c, const sweep::Circuit& circuit) {
    const long double collectorOhms = circuit.collectorOhms, baseOhms = circuit.baseOhms;
    OperatingPoint p;
    p.VU = static_cast<double>(volts(c.VU, circuit));
    p.VCE = static_cast<double>(volts(c.VCE, circuit));
    p.VI = static_cast<double>(volts(c.VI, circuit));
    p.VBE = static_cast<double>(volts(c.VBE, circuit));
    p.IC = static_cast<double>(volts(c.VU - c.VCE, circuit) * kMilli / collectorOhms);
    p.IB = static_cast<double>(volts(c.VI - c.VBE, circuit) * kMilli / baseOhms);
    return p;
}

ReadoutTexts formatReadouts(const OperatingPoint& p) {
    using platform::Format;
    return {Format("%6.3f", p.VU), Format("%6.3f", p.VCE), Format("%1.3f", p.IC),
            Format("%6.3f", p.VI), Format("%6.3f", p.VBE), Format("%8.4f", p.IB)};
}

}  // namespace analyser
