#include "analyser/measurement.h"

#include "platform/format.h"

namespace analyser {

namespace {

// The full scale in volts multiplies the counts as an integer; only the division by the
// counts of full scale and what follows are floating point.
constexpr int32_t kFullScaleVolts = 5;
constexpr long double kFullScaleCounts = 1023;
constexpr long double kCollectorOhms = 330, kBaseOhms = 56000, kMilli = 1000;

long double volts(int32_t counts) {
    return static_cast<long double>(counts * kFullScaleVolts) / kFullScaleCounts;
}

}  // namespace

OperatingPoint computeOperatingPoint(const BlockAverages& c) {
    OperatingPoint p;
    p.VU = static_cast<double>(volts(c.VU));
    p.VCE = static_cast<double>(volts(c.VCE));
    p.VI = static_cast<double>(volts(c.VI));
    p.VBE = static_cast<double>(volts(c.VBE));
    p.IC = static_cast<double>(volts(c.VU - c.VCE) * kMilli / kCollectorOhms);
    p.IB = static_cast<double>(volts(c.VI - c.VBE) * kMilli / kBaseOhms);
    return p;
}

ReadoutTexts formatReadouts(const OperatingPoint& p) {
    using platform::Format;
    return {Format("%6.3f", p.VU), Format("%6.3f", p.VCE), Format("%1.3f", p.IC),
            Format("%6.3f", p.VI), Format("%6.3f", p.VBE), Format("%8.4f", p.IB)};
}

}  // namespace analyser
