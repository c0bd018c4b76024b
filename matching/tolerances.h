#pragma once
// What a group must keep to: the groups' size and the two tolerances.

namespace matching {

struct Tolerances {
    int groupSize = 2;   // 2 pairs, 4 quads, any N of at least 2
    double dvbeMv = 2;   // largest VBE difference within a group, millivolts
    double dhfePct = 5;  // largest hFE difference within a group, percent of its smaller hFE
};

// Empty when the tolerances can be grouped by, else what is wrong with them.
inline const char* tolerancesProblem(const Tolerances& t) {
    if (t.groupSize < 2) return "the group size must be at least 2";
    if (!(t.dvbeMv > 0) || t.dvbeMv > 1e6) return "the VBE tolerance must be a positive number";
    if (!(t.dhfePct > 0) || t.dhfePct > 1e6) return "the hFE tolerance must be a positive number";
    return "";
}

}  // namespace matching
