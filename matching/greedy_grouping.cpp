/*
 * Builds one group at a time over the parts sorted by VBE, working on positions in that order and
 * returning indices into the series. Parts are marked taken only once their group is full, so when
 * a group fails, the parts it had picked above its opener stay available to later groups.
 */
#include "matching/greedy_grouping.h"

#include <algorithm>

#include "matching/group_spread.h"

namespace matching {

std::vector<std::vector<int>> greedyGrouping(const std::vector<Part>& parts,
                                             std::vector<int> indices,
                                             const Tolerances& tolerances) {
    std::sort(indices.begin(), indices.end(),
              [&](int a, int b) { return parts[a].vbeV < parts[b].vbeV; });
    const size_t n = indices.size();
    std::vector<bool> taken(n, false);
    std::vector<std::vector<int>> groups;
    for (size_t first = 0; first < n; ++first) {
        if (taken[first]) continue;
        std::vector<size_t> chosen{first};
        std::vector<int> members{indices[first]};
        while (static_cast<int>(members.size()) < tolerances.groupSize) {
            size_t pick = n;
            double pickSpread = 0;
            // All free parts above the opener are tried, since nearness in VBE says nothing about
            // hFE; a later pick may lie below an earlier one.
            for (size_t j = first + 1; j < n; ++j) {
                if (taken[j] || std::find(chosen.begin(), chosen.end(), j) != chosen.end())
                    continue;
                members.push_back(indices[j]);
                const GroupFigures figures = groupFigures(parts, members);
                members.pop_back();
                if (!withinTolerances(figures, tolerances)) continue;
                const double spread = spreadOf(figures, tolerances);
                // A pick of n means none yet. On equal spreads the lower VBE stays: of 0.4, 0.3
                // and 0.3, the second is picked.
                if (pick == n || spread < pickSpread) {
                    pick = j;
                    pickSpread = spread;
                }
            }
            if (pick == n) break;
            chosen.push_back(pick);
            members.push_back(indices[pick]);
        }
        if (static_cast<int>(members.size()) < tolerances.groupSize) continue;
        for (const size_t c : chosen) taken[c] = true;
        groups.push_back(members);
    }
    return groups;
}

}  // namespace matching
