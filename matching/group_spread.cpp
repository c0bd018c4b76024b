/*
 * Measures a group by its extremes and holds the figures against the tolerances; compatible()
 * applies the same formulas to two parts, so pairwise answers agree with the group's.
 */
#include "matching/group_spread.h"

#include <algorithm>
#include <cmath>

namespace matching {

bool isGroupable(const Part& part) {
    return std::isfinite(part.hfe) && part.hfe > 0 && std::isfinite(part.vbeV);
}

GroupFigures groupFigures(const std::vector<Part>& parts, const std::vector<int>& members) {
    double vbeLow = parts[members.front()].vbeV, vbeHigh = vbeLow;
    double hfeLow = parts[members.front()].hfe, hfeHigh = hfeLow;
    for (const int m : members) {
        vbeLow = std::min(vbeLow, parts[m].vbeV);
        vbeHigh = std::max(vbeHigh, parts[m].vbeV);
        hfeLow = std::min(hfeLow, parts[m].hfe);
        hfeHigh = std::max(hfeHigh, parts[m].hfe);
    }
    // VBE of 0.650 and 0.652 V with hFE of 200 and 210 give 2 mV and 5 %.
    return {(vbeHigh - vbeLow) * 1000, (hfeHigh - hfeLow) / hfeLow * 100};
}

bool withinTolerances(const GroupFigures& figures, const Tolerances& tolerances) {
    return figures.dvbeMv <= tolerances.dvbeMv && figures.dhfePct <= tolerances.dhfePct;
}

double spreadOf(const GroupFigures& figures, const Tolerances& tolerances) {
    // Both tolerances must be above zero, as they divide. 2 mV against 4 and 4 % against 5 give
    // max(0.5, 0.8) = 0.8.
    return std::max(figures.dvbeMv / tolerances.dvbeMv, figures.dhfePct / tolerances.dhfePct);
}

bool compatible(const Part& a, const Part& b, const Tolerances& tolerances) {
    // Checked first, so that the division below only meets a finite hFE above 0.
    if (!isGroupable(a) || !isGroupable(b)) return false;
    const double vbe = std::fabs(a.vbeV - b.vbeV) * 1000;
    const double hfe =
        (std::max(a.hfe, b.hfe) - std::min(a.hfe, b.hfe)) / std::min(a.hfe, b.hfe) * 100;
    return withinTolerances({vbe, hfe}, tolerances);
}

}  // namespace matching
