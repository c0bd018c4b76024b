#pragma once
// A group's figures: its ΔVBE and ΔhFE, whether it keeps to the tolerances, and its spread.
//
// ΔVBE is the largest VBE less the smallest, in mV. ΔhFE is the largest hFE less the smallest,
// in percent of the smallest: (max - min) / min x 100, so that the pair (200, 210) is 5 % apart
// whichever way it is read. Both are the largest of the pairwise differences, so a group whose
// ΔVBE and ΔhFE keep to the tolerances has every member within both tolerances of every other.
//
// The spread is the larger of the two as a share of its tolerance:
// max(ΔVBE / dvbe, ΔhFE / dhfe); a group within both tolerances has a spread between 0 and 1.

#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

struct GroupFigures {
    double dvbeMv = 0;
    double dhfePct = 0;
};

// A part that has no usable figures (hFE not above 0, a figure not finite) belongs to no group.
bool isGroupable(const Part& part);

// The figures of the parts at the given indices (at least one, each groupable).
GroupFigures groupFigures(const std::vector<Part>& parts, const std::vector<int>& members);

bool withinTolerances(const GroupFigures& figures, const Tolerances& tolerances);

double spreadOf(const GroupFigures& figures, const Tolerances& tolerances);

// Whether the two parts may share a group.
bool compatible(const Part& a, const Part& b, const Tolerances& tolerances);

}  // namespace matching
