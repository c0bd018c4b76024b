#pragma once
// The exact search for the best grouping of some parts of a series (grouping.h says what best
// is): branch and bound over the parts in order of VBE. The lowest part still free either opens a
// group with compatible free parts above it or is left over; a branch is cut when even grouping
// every free part could not give more groups than the best found, or as many with a smaller
// largest spread.

#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

struct SearchResult {
    std::vector<std::vector<int>> groups;  // indices into the series
    double largestSpread = 0;
    bool complete = false;  // false when the budget ran out: the groups are then the best seen
};

// Searches the parts at the given indices (each groupable) for at most nodeBudget branches.
SearchResult exactSearch(const std::vector<Part>& parts, std::vector<int> indices,
                         const Tolerances& tolerances, long nodeBudget);

}  // namespace matching
