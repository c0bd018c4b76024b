#include "report/gain_curve.h"

#include <cmath>

#include "report/analysis.h"

namespace bjtreport {
namespace {

// A gain from a drop of a count or two says nothing: below five counts over either resistor
// (0.44 uA of IB, 74 uA of IC) a point is left out, as in "Analisi 2" at its lowest base drives.
constexpr double kCount = 5.0 / kFullScaleCounts;
constexpr double kLeastIbmA = 5 * kCount / 56000 * 1e3;
constexpr double kLeastIcmA = 5 * kCount / 330 * 1e3;

}  // namespace

std::vector<GainPoint> gainCurve(const Record& r) {
    std::vector<GainPoint> out;
    for (const RecordPoint& p : r.points) {
        if (p.sweep == 1 && !(p.vceV >= kFlatFromVce)) continue;
        if (!(p.ibmA >= kLeastIbmA && p.icmA >= kLeastIcmA && std::isfinite(p.vbeV))) continue;
        out.push_back({p.sweep, p.step, p.point, p.icmA, p.ibmA, p.vbeV, p.vceV, p.icmA / p.ibmA,
                       p.vceV >= kFlatFromVce});
    }
    return out;
}

}  // namespace bjtreport
