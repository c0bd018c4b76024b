#pragma once
// The nearest-first greedy: along VBE, the lowest free part opens a group and takes, one at a
// time, the free compatible part that keeps the group's spread smallest, until the group is full
// (kept) or nothing fits (the part is left over). Fast and always valid, not always the best.

#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

// The groups of the parts at the given indices (each groupable), as indices into the series.
std::vector<std::vector<int>> greedyGrouping(const std::vector<Part>& parts,
                                             std::vector<int> indices,
                                             const Tolerances& tolerances);

}  // namespace matching
