#pragma once
// The tests' own statement of the best grouping, apart from matching/ on purpose: a group is
// valid when every two members are within both tolerances (hFE relative to the smaller of the
// two), and the best grouping is found by trying every way of putting the parts into groups of
// the size with the rest left over. Feasible up to a dozen parts.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "matching/part.h"
#include "matching/tolerances.h"

namespace bruteforce {

inline bool pairKeeps(const matching::Part& a, const matching::Part& b,
                      const matching::Tolerances& t) {
    const double lo = std::min(a.hfe, b.hfe), hi = std::max(a.hfe, b.hfe);
    return std::isfinite(a.vbeV) && std::isfinite(b.vbeV) && lo > 0 &&
           std::fabs(a.vbeV - b.vbeV) * 1000 <= t.dvbeMv && (hi - lo) / lo * 100 <= t.dhfePct;
}

inline bool groupKeeps(const std::vector<matching::Part>& parts, const std::vector<int>& g,
                       const matching::Tolerances& t) {
    for (size_t i = 0; i < g.size(); ++i) {
        for (size_t j = i + 1; j < g.size(); ++j) {
            if (!pairKeeps(parts[g[i]], parts[g[j]], t)) return false;
        }
    }
    return true;
}

// The largest of the pairwise differences, each as a share of its tolerance.
inline double spreadOf(const std::vector<matching::Part>& parts, const std::vector<int>& g,
                       const matching::Tolerances& t) {
    double spread = 0;
    for (const int a : g) {
        for (const int b : g) {
            const double lo = std::min(parts[a].hfe, parts[b].hfe);
            const double hi = std::max(parts[a].hfe, parts[b].hfe);
            spread = std::max({spread, std::fabs(parts[a].vbeV - parts[b].vbeV) * 1000 / t.dvbeMv,
                               (hi - lo) / lo * 100 / t.dhfePct});
        }
    }
    return spread;
}

inline double largestSpread(const std::vector<matching::Part>& parts,
                            const std::vector<std::vector<int>>& groups,
                            const matching::Tolerances& t) {
    double largest = 0;
    for (const auto& g : groups) largest = std::max(largest, spreadOf(parts, g, t));
    return largest;
}

struct Best {
    int groups = 0;
    double largest = 0;
    std::vector<std::vector<int>> members;  // one best grouping's groups, indices into the parts
};

// Every way of putting the parts into groups of the size with the rest left over, judged whole.
inline Best bestGrouping(const std::vector<matching::Part>& parts, const matching::Tolerances& t) {
    const int n = static_cast<int>(parts.size()), k = t.groupSize;
    Best best;
    std::vector<bool> placed(parts.size(), false);
    std::vector<std::vector<int>> groups;
    std::function<void()> place = [&] {
        int first = 0;
        while (first < n && placed[first]) ++first;
        if (first == n) {
            for (const auto& g : groups) {
                if (!groupKeeps(parts, g, t)) return;
            }
            const int count = static_cast<int>(groups.size());
            const double largest = largestSpread(parts, groups, t);
            if (count > best.groups || (count == best.groups && largest < best.largest))
                best = {count, largest, groups};
            return;
        }
        placed[first] = true;
        place();  // left over
        groups.push_back({first});
        std::function<void(int)> fill = [&](int next) {
            if (static_cast<int>(groups.back().size()) == k) {
                place();
                return;
            }
            for (int j = next; j < n; ++j) {
                if (placed[j]) continue;
                placed[j] = true;
                groups.back().push_back(j);
                fill(j + 1);
                groups.back().pop_back();
                placed[j] = false;
            }
        };
        fill(first + 1);
        groups.pop_back();
        placed[first] = false;
    };
    place();
    return best;
}

}  // namespace bruteforce
