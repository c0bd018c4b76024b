/*
 * Finds the base current for a wanted collector current by repeatedly evaluating the model and
 * narrowing a bracket around the root.
 */
#include "matching/records/base_current.h"

#include <cmath>

#include "device/model_at_base_current.h"

namespace matching {

std::optional<double> baseCurrentFor(const device::TransistorParams& card, double icmA,
                                     double vceV) {
    // Written as !(x > 0) so that NaN is refused too.
    if (!(icmA > 0) || !(vceV > 0) || !std::isfinite(icmA) || !std::isfinite(vceV))
        return std::nullopt;
    const auto excess = [&](double ibmA) {
        return device::modelAtIb(card, ibmA, vceV).icmA - icmA;
    };
    double low = icmA * 1e-6, high = icmA;
    const double atLow = excess(low), atHigh = excess(high);
    if (!std::isfinite(atLow) || !std::isfinite(atHigh) || atLow > 0 || atHigh < 0)
        return std::nullopt;
    // Halved in the logarithm: the bracket spans six decades, the answer wants ten digits.
    for (int i = 0; i < 200 && high - low > 1e-10 * high; ++i) {
        // The geometric mean halves the decades: between 1e-6 and 1 it tries 1e-3, where the
        // arithmetic mean would try 0.5.
        const double middle = std::sqrt(low * high);
        const double at = excess(middle);
        if (!std::isfinite(at)) return std::nullopt;
        (at < 0 ? low : high) = middle;
    }
    return std::sqrt(low * high);
}

}  // namespace matching
