#include "report/gain_curve.h"

#include <cmath>

#include "report/analysis.h"

namespace bjtreport {
namespace {

// A gain from a drop of a count or two says nothing: below five counts over either resistor
// (0.44 uA of IB, 74 uA of IC) a point is left out, as in "Analisi 2" at its lowest base drives.
constexpr double kLeastCounts = 5.0;

}  // namespace

std::vector<GainPoint> gainCurve(const Record& r) {
    std::vector<GainPoint> out;
    for (const RecordPoint& p : r.points) {
        const sweep::Circuit& c = r.circuitOf(p.sweep);
        const double leastIbmA = c.basemA(kLeastCounts * c.countVolts());
        const double leastIcmA = c.collectormA(kLeastCounts * c.countVolts());
        if (p.sweep == 1 && !(p.vceV >= kFlatFromVce)) continue;
        if (!(p.ibmA >= leastIbmA && p.icmA >= leastIcmA && std::isfinite(p.vbeV))) continue;
        out.push_back({p.sweep, p.step, p.point, p.icmA, p.ibmA, p.vbeV, p.vceV, p.icmA / p.ibmA,
                       p.vceV >= kFlatFromVce});
    }
    return out;
}

}  // namespace bjtreport
