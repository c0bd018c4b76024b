#include "matching/window_grouping.h"

#include <algorithm>

#include "matching/exact_search.h"

namespace matching {

namespace {
// Enough for a window's search to finish on a window of fully compatible parts; a window that
// does not finish still gives valid groups, only perhaps not its best.
constexpr long kWindowBudget = 200000;
}  // namespace

int windowParts(int groupSize) { return std::max(12, 3 * groupSize); }

std::vector<std::vector<int>> windowGrouping(const std::vector<Part>& parts,
                                             std::vector<int> indices,
                                             const Tolerances& tolerances) {
    std::sort(indices.begin(), indices.end(),
              [&](int a, int b) { return parts[a].vbeV < parts[b].vbeV; });
    const size_t window = static_cast<size_t>(windowParts(tolerances.groupSize));
    std::vector<int> free = indices;  // in order of VBE
    std::vector<std::vector<int>> groups;
    while (static_cast<int>(free.size()) >= tolerances.groupSize) {
        const std::vector<int> inWindow(free.begin(), free.begin() + std::min(window, free.size()));
        const int lowest = inWindow.front();
        const SearchResult best = exactSearch(parts, inWindow, tolerances, kWindowBudget);
        const auto kept = std::find_if(best.groups.begin(), best.groups.end(), [&](const auto& g) {
            return std::find(g.begin(), g.end(), lowest) != g.end();
        });
        std::vector<int> done{lowest};
        if (kept != best.groups.end()) {
            groups.push_back(*kept);
            done = *kept;
        }
        free.erase(std::remove_if(
                       free.begin(), free.end(),
                       [&](int p) { return std::find(done.begin(), done.end(), p) != done.end(); }),
                   free.end());
    }
    return groups;
}

}  // namespace matching
