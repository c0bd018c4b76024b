#pragma once
// The grouping of a piece too large for the exact search: a window of the lowest free parts along
// VBE is searched exactly, the group its best grouping gives the window's lowest part is kept
// (or that part is left over when it has none), and the window moves on. Every group kept is one
// the exact search built, so within both tolerances; the window holds the parts a group of its
// lowest part could most likely use, since near parts in VBE are the ones within ΔVBE.

#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

// Parts in the window: three groups' worth and more, at most what the exact search does at once
// within a small budget.
int windowParts(int groupSize);

// The groups of the parts at the given indices (each groupable), as indices into the series.
std::vector<std::vector<int>> windowGrouping(const std::vector<Part>& parts,
                                             std::vector<int> indices,
                                             const Tolerances& tolerances);

}  // namespace matching
