#pragma once
// The grouping of a series into matched groups (pairs, quads, any N).
//
// What is sought, in this order: the most groups in which every member is within both
// tolerances of every other (group_spread.h); among those, the smallest largest spread of a
// group. Each part is in at most one group; the rest are left over.
//
// How (README.md has the argument): no group can hold two parts that are not compatible, so the
// series falls apart into the connected pieces of its compatibility graph, and the best grouping
// is the best grouping of each piece. A piece is searched exactly (exact_search.h) while the
// search keeps within its budget; a piece too large for it is grouped by a window moving along
// VBE, exact inside the window (window_grouping.h), and by the nearest-first greedy
// (greedy_grouping.h), and the better of the two is kept. `exact` says whether every piece was
// searched through.

#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

struct Group {
    std::vector<int> members;  // indices into the series, in order of VBE
    double dvbeMv = 0;
    double dhfePct = 0;
    double spread = 0;
};

struct Grouping {
    std::vector<Group> groups;  // in order of their lowest VBE
    std::vector<int> leftOver;  // indices into the series, in the series' order
    double largestSpread = 0;   // 0 when there is no group
    bool exact = true;          // the best grouping, proved so by a complete search
};

// The grouping of the parts under the tolerances, which must have no tolerancesProblem(): with
// one, every part is left over.
Grouping groupParts(const std::vector<Part>& parts, const Tolerances& tolerances);

// Whether a is better than b: more groups, or as many with a smaller largest spread.
bool betterGrouping(int groupsA, double largestA, int groupsB, double largestB);

}  // namespace matching
