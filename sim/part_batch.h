// A batch of parts of one type as a maker ships them: every card the batch's nominal card with
// its saturation current and gain drawn from the spread a real batch shows (IS log-normal,
// 25 % standard deviation; BF normal, 10 %), and two of them near-twins (IS within 0.2 %, BF
// within 0.2 % of each other), so that a grouping has a pair to find. The same seed and
// nominal card give the same batch on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "device/transistor.h"

namespace bjtsim {

constexpr int kBatchParts = 24;

// The batch's cards, `count` of them (at least 2: the twins are parts 3 and 17 of 24, or the
// last two of a shorter batch).
std::vector<device::TransistorParams> partBatch(uint32_t seed,
                                                const device::TransistorParams& nominal,
                                                int count = kBatchParts);

// Which two parts of a batch of `count` are the near-twins (numbered from 0).
struct TwinParts {
    int first = 0, second = 1;
};
TwinParts batchTwins(int count = kBatchParts);

}  // namespace bjtsim
