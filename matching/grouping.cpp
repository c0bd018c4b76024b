/*
 * Splits the series into pieces with no compatible pair between them, groups each piece on its own
 * and joins the results. The exact search goes first; if it runs out of budget, the best it saw
 * competes with the window's and the greedy's groupings, and the whole result is marked as not
 * exact. The chosen groups are then measured, put in order of VBE, and the parts in none of them
 * listed as left over. Indices into the series are used throughout, so the pieces' groups can be
 * joined as they are.
 */
#include "matching/grouping.h"

#include <algorithm>
#include <numeric>

#include "matching/exact_search.h"
#include "matching/greedy_grouping.h"
#include "matching/group_spread.h"
#include "matching/window_grouping.h"

namespace matching {

namespace {

// Branches the exact search may take on one piece before it gives way to the window, some tens
// of milliseconds: a piece too large to finish still gets the best grouping seen in that time.
constexpr long kPieceBudget = 300000;
// Spreads closer than this are the same spread, so that rounding does not pick a grouping.
constexpr double kSameSpread = 1e-12;

// The connected pieces of the compatibility graph of the groupable parts.
std::vector<std::vector<int>> compatiblePieces(const std::vector<Part>& parts,
                                               const Tolerances& tolerances) {
    const int n = static_cast<int>(parts.size());
    // A forest of parents: each part leads towards the root of its piece, and a root points at
    // itself.
    std::vector<int> root(parts.size());
    std::iota(root.begin(), root.end(), 0);
    // Walking up points parts at their grandparents, which shortens later walks: in the chain 0,
    // 1, 2 with root 2, find(0) sets root[0] to 2 and ends there.
    const auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // A piece may hold parts that cannot share a group: at equal hFE and a tolerance of 2
            // mV, parts at 650, 651.5 and 653 mV are joined through the middle one, though the
            // outer two are 3 mV apart.
            if (compatible(parts[i], parts[j], tolerances)) root[find(i)] = find(j);
        }
    }
    std::vector<std::vector<int>> byRoot(parts.size());
    for (int i = 0; i < n; ++i) {
        // A part that is not groupable was joined to nothing above; this keeps it out whatever the
        // group size.
        if (isGroupable(parts[i])) byRoot[find(i)].push_back(i);
    }
    std::vector<std::vector<int>> pieces;
    for (auto& piece : byRoot) {
        // A piece smaller than one group can yield none, so its parts end up left over.
        if (static_cast<int>(piece.size()) >= tolerances.groupSize) pieces.push_back(piece);
    }
    return pieces;
}

double largestSpread(const std::vector<Part>& parts, const std::vector<std::vector<int>>& groups,
                     const Tolerances& tolerances) {
    double largest = 0;
    for (const auto& g : groups)
        largest = std::max(largest, spreadOf(groupFigures(parts, g), tolerances));
    return largest;
}

}  // namespace

bool betterGrouping(int groupsA, double largestA, int groupsB, double largestB) {
    if (groupsA != groupsB) return groupsA > groupsB;
    // With equal counts, 0.5 less 1e-13 does not beat 0.5, so the grouping already held stays.
    return largestA < largestB - kSameSpread;
}

Grouping groupParts(const std::vector<Part>& parts, const Tolerances& tolerances) {
    Grouping grouping;
    std::vector<std::vector<int>> found;
    // With a problem reported, found stays empty and the loop at the end puts each part among the
    // left over.
    if (*tolerancesProblem(tolerances) == '\0') {
        for (const auto& piece : compatiblePieces(parts, tolerances)) {
            const SearchResult exact = exactSearch(parts, piece, tolerances, kPieceBudget);
            std::vector<std::vector<int>> best = exact.groups;
            if (!exact.complete) {
                grouping.exact = false;
                for (auto other : {windowGrouping(parts, piece, tolerances),
                                   greedyGrouping(parts, piece, tolerances)}) {
                    // Only a strictly better grouping replaces the one held, so ties favour the
                    // search's own, then the window's.
                    if (betterGrouping(
                            static_cast<int>(other.size()), largestSpread(parts, other, tolerances),
                            static_cast<int>(best.size()), largestSpread(parts, best, tolerances)))
                        best = other;
                }
            }
            found.insert(found.end(), best.begin(), best.end());
        }
    }
    std::vector<bool> grouped(parts.size(), false);
    for (auto& members : found) {
        std::sort(members.begin(), members.end(),
                  [&](int a, int b) { return parts[a].vbeV < parts[b].vbeV; });
        const GroupFigures figures = groupFigures(parts, members);
        Group group;
        group.members = members;
        group.dvbeMv = figures.dvbeMv;
        group.dhfePct = figures.dhfePct;
        group.spread = spreadOf(figures, tolerances);
        grouping.largestSpread = std::max(grouping.largestSpread, group.spread);
        for (const int m : members) grouped[m] = true;
        grouping.groups.push_back(group);
    }
    // front() is a group's lowest VBE only because its members were sorted above.
    std::sort(grouping.groups.begin(), grouping.groups.end(), [&](const Group& a, const Group& b) {
        return parts[a.members.front()].vbeV < parts[b.members.front()].vbeV;
    });
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        if (!grouped[i]) grouping.leftOver.push_back(i);
    }
    return grouping;
}

}  // namespace matching
