/*
 * Compares two parts' curves by pairing their points on step and point number, not on position in
 * the vector, and repeats this for the pairs of a group. A pair of parts with no shared finite
 * point yields nullopt and is dropped from the group's list, so the distances that come out rest
 * on at least one point.
 */
#include "matching/curve_distance.h"

#include <cmath>
#include <map>
#include <utility>

namespace matching {

std::optional<CurveDistance> curveDistance(const Part& a, const Part& b) {
    if (a.curve.empty() || b.curve.empty()) return std::nullopt;
    // A key repeated in b keeps its last finite value; one repeated in a adds a difference each
    // time.
    std::map<std::pair<int, int>, double> ofB;
    for (const CurvePoint& p : b.curve)
        if (std::isfinite(p.icmA)) ofB[{p.step, p.point}] = p.icmA;
    std::vector<double> differences;
    for (const CurvePoint& p : a.curve) {
        if (!std::isfinite(p.icmA)) continue;
        const auto other = ofB.find({p.step, p.point});
        if (other != ofB.end()) differences.push_back(p.icmA - other->second);
    }
    if (differences.empty()) return std::nullopt;
    // Not zero after the check above. Differences of 1 and 3 mA give a mean of 2, an RMS of
    // sqrt(10 / 2) = 2.24 and, with the offset removed, sqrt(2 / 2) = 1.
    const double n = static_cast<double>(differences.size());
    double sum = 0, sumSquares = 0;
    for (const double d : differences) {
        sum += d;
        sumSquares += d * d;
    }
    const double mean = sum / n;
    double sumCentred = 0;  // summed apart, so a large common offset costs no precision
    for (const double d : differences) sumCentred += (d - mean) * (d - mean);
    CurveDistance out;
    out.points = static_cast<int>(differences.size());
    out.rmsMa = std::sqrt(sumSquares / n);
    out.rmsOffsetRemovedMa = std::sqrt(sumCentred / n);
    return out;
}

std::vector<PairDistance> groupCurveDistances(const std::vector<Part>& parts,
                                              const std::vector<int>& members) {
    std::vector<PairDistance> out;
    for (size_t i = 0; i < members.size(); ++i) {
        for (size_t j = i + 1; j < members.size(); ++j) {
            const std::optional<CurveDistance> d =
                curveDistance(parts[members[i]], parts[members[j]]);
            if (d) out.push_back({members[i], members[j], *d});
        }
    }
    return out;
}

}  // namespace matching
