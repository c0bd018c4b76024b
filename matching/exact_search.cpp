/*
 * Finds the best grouping by a depth-first search that undoes its steps: search() settles the
 * lowest free part, extend() fills the group that part opened, and the two call each other until
 * no free part remains. The free flags, the open group, the closed groups and the largest spread
 * are shared by all levels, so each level must restore what it changed before it returns. Inside,
 * parts are known by their rank in VBE order; run() turns ranks back into indices into the series.
 */
#include "matching/exact_search.h"

#include <algorithm>

#include "matching/group_spread.h"
#include "matching/grouping.h"

namespace matching {

namespace {

class Search {
public:
    Search(const std::vector<Part>& parts, std::vector<int> indices, const Tolerances& tolerances,
           long budget)
        : parts_(parts),
          ids_(std::move(indices)),
          tolerances_(tolerances),
          budget_(budget),
          n_(static_cast<int>(ids_.size())),
          free_(ids_.size(), true),
          freeCount_(n_) {
        // Sorted before the table is filled, because the table is addressed by rank.
        std::sort(ids_.begin(), ids_.end(),
                  [&](int a, int b) { return parts_[a].vbeV < parts_[b].vbeV; });
        compatible_.assign(ids_.size() * ids_.size(), false);
        for (int i = 0; i < n_; ++i) {
            for (int j = 0; j < n_; ++j)
                compatible_[i * n_ + j] =
                    i != j && compatible(parts_[ids_[i]], parts_[ids_[j]], tolerances_);
        }
    }

    SearchResult run() {
        search(0);
        SearchResult result;
        result.largestSpread = bestCount_ > 0 ? bestLargest_ : 0;
        // The count passes the budget only when a branch was turned away: with a budget of 100,
        // the 101st call returns at once and the search is incomplete.
        result.complete = nodes_ <= budget_;
        for (const auto& g : best_) {
            std::vector<int> members;
            for (const int local : g) members.push_back(ids_[local]);
            result.groups.push_back(members);
        }
        return result;
    }

private:
    void search(int from) {
        if (++nodes_ > budget_) return;
        const int k = tolerances_.groupSize;
        const int count = static_cast<int>(current_.size());
        // With 2 groups closed, 7 parts free and groups of 3, at most 2 + 7 / 3 = 4 groups can
        // come of this branch. The largest spread never shrinks along a branch, so its present
        // value is a lower bound.
        if (!betterGrouping(count + freeCount_ / k, largest_, bestCount_, bestLargest_)) return;
        while (from < n_ && !free_[from]) ++from;
        // No part is free any more, so the bound just passed was this grouping's exact count and
        // spread: it beats the best without a second test.
        if (from == n_) {
            best_ = current_;
            bestCount_ = count;
            bestLargest_ = largest_;
            return;
        }
        // The lowest free part opens a group with parts above it...
        open_.assign(1, from);
        // The part stays taken through both choices, so when it is left over the bound does not
        // count it as free.
        take(from);
        extend(from, from + 1);
        // ...or is left over.
        search(from + 1);
        give(from);
    }

    // Fills the open group from the free parts at or above `next`; a full one is closed and the
    // search goes on from `first`, the group's lowest part.
    void extend(int first, int next) {
        if (static_cast<int>(open_.size()) == tolerances_.groupSize) {
            std::vector<int> members;
            for (const int local : open_) members.push_back(ids_[local]);
            const double spread = spreadOf(groupFigures(parts_, members), tolerances_);
            const double before = largest_;
            largest_ = std::max(largest_, spread);
            // The search below opens groups of its own in open_: this one is put back after.
            const std::vector<int> closed = open_;
            current_.push_back(closed);
            // Parts passed over between the members are still free and may open groups, hence
            // first + 1: after the group {0, 3} the search goes on at 1.
            search(first + 1);
            current_.pop_back();
            open_ = closed;
            largest_ = before;
            return;
        }
        // Starting above the last member makes a set come up once: {0, 2, 5} is not tried again as
        // {0, 5, 2}. extend() counts no branches itself, so it has to watch the budget here to
        // stop soon after it is spent.
        for (int j = next; j < n_ && nodes_ <= budget_; ++j) {
            if (!free_[j] || !fitsOpenGroup(j)) continue;
            open_.push_back(j);
            take(j);
            extend(first, j + 1);
            give(j);
            open_.pop_back();
        }
    }

    bool fitsOpenGroup(int j) const {
        for (const int m : open_) {
            if (!compatible_[m * n_ + j]) return false;
        }
        return true;
    }
    void take(int i) {
        free_[i] = false;
        --freeCount_;
    }
    void give(int i) {
        free_[i] = true;
        ++freeCount_;
    }

    const std::vector<Part>& parts_;
    std::vector<int> ids_;
    const Tolerances tolerances_;
    const long budget_;
    // Members are initialised in this order: n_ must follow ids_, whose size it takes, and precede
    // freeCount_, which starts from it.
    const int n_;
    std::vector<bool> compatible_;
    std::vector<bool> free_;
    int freeCount_;
    long nodes_ = 0;
    std::vector<int> open_;
    std::vector<std::vector<int>> current_;
    double largest_ = 0;
    std::vector<std::vector<int>> best_;
    // The empty grouping until a better one is found; -1 so that it is recorded too.
    int bestCount_ = -1;
    double bestLargest_ = 0;
};

}  // namespace

SearchResult exactSearch(const std::vector<Part>& parts, std::vector<int> indices,
                         const Tolerances& tolerances, long nodeBudget) {
    return Search(parts, std::move(indices), tolerances, nodeBudget).run();
}

}  // namespace matching
