#pragma once
// How far apart two parts' output curves lie: the RMS of the difference in IC over the points
// of "Analisi 1" both records hold (the same base step and the same point along it), as it
// stands and with the mean difference taken out. The first says how far the two parts' currents
// differ; the second how differently they bend, whatever their constant offset.

#include <optional>
#include <vector>

#include "matching/part.h"

namespace matching {

struct CurveDistance {
    int points = 0;                 // shared points behind the figures
    double rmsMa = 0;               // RMS of IC(a) - IC(b), mA
    double rmsOffsetRemovedMa = 0;  // the same less its mean, mA
};

// Nothing when either part has no curve, or they share no point with a finite IC in both.
std::optional<CurveDistance> curveDistance(const Part& a, const Part& b);

// The distance of a pair of parts in a group, by their indices into the series.
struct PairDistance {
    int a = 0;
    int b = 0;
    CurveDistance distance;
};

// Every pair of the group's members that both have curves, in the members' order.
std::vector<PairDistance> groupCurveDistances(const std::vector<Part>& parts,
                                              const std::vector<int>& members);

}  // namespace matching
