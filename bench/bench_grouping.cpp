// The grouping of 200 parts into quads (the target: at most 1 s), also from a batch far tighter
// than the tolerances, and of 200 into pairs and 24 into pairs and quads for comparison: the
// median and slowest wall time of several runs, and the groups found. --short: fewer runs.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "matching/grouping.h"
#include "tests/support/seeded_parts.h"

namespace {

void measure(const char* what, int count, int groupSize, int runs, double vbeScatterMv = 1.5,
             double hfeScatterPct = 4) {
    const std::vector<matching::Part> parts =
        seeded::seededParts(7, count, vbeScatterMv, hfeScatterPct);
    const matching::Tolerances tolerances{groupSize, 2, 5};
    std::vector<double> times;
    matching::Grouping grouping;
    for (int r = 0; r < runs; ++r) {
        const double start = bench::nowSeconds();
        grouping = matching::groupParts(parts, tolerances);
        times.push_back(bench::nowSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    bench::print(
        "%-22s %4d parts: %3zu groups, %3zu left over, largest spread %.3f, %s; "
        "median %.1f ms, slowest %.1f ms of %d runs\n",
        what, count, grouping.groups.size(), grouping.leftOver.size(), grouping.largestSpread,
        grouping.exact ? "exact" : "windowed", times[times.size() / 2] * 1000, times.back() * 1000,
        runs);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::shortMode(argc, argv) ? 3 : 15;
    measure("quads (target 1 s)", 200, 4, runs);
    // A batch far tighter than the tolerances: nearly every part fits with every other, the
    // hardest case for the search.
    measure("quads, tight batch", 200, 4, runs, 0.3, 0.8);
    measure("pairs", 200, 2, runs);
    measure("pairs", 24, 2, runs);
    measure("quads", 24, 4, runs);
    return 0;
}
