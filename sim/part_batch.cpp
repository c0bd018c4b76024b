#include "sim/part_batch.h"

#include <algorithm>
#include <cmath>

namespace bjtsim {

namespace {
// A small generator written out here rather than the standard's distributions, whose
// sequences differ between standard libraries: the batch must be the same everywhere.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : s_(seed) {}
    double uniform() {  // in (0, 1)
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() {  // Box-Muller
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    uint64_t s_;
};

constexpr double kIsSpread = 0.25;  // log-normal sigma of IS
constexpr double kBfSpread = 0.10;  // relative sigma of BF
constexpr double kTwinSpread = 0.002;
}  // namespace

TwinParts batchTwins(int count) {
    if (count >= kBatchParts) return {3, 17};
    return {std::max(0, count - 2), std::max(1, count - 1)};
}

std::vector<device::TransistorParams> partBatch(uint32_t seed,
                                                const device::TransistorParams& nominal,
                                                int count) {
    count = std::max(2, count);
    SplitMix rng(seed);
    std::vector<device::TransistorParams> cards(count, nominal);
    for (auto& card : cards) {
        card.is = nominal.is * std::exp(kIsSpread * rng.normal());
        card.bf = nominal.bf * std::max(0.5, 1.0 + kBfSpread * rng.normal());
    }
    const TwinParts twins = batchTwins(count);
    auto& twin = cards[twins.second];
    twin = cards[twins.first];
    twin.is *= 1.0 + kTwinSpread * (2.0 * rng.uniform() - 1.0);
    twin.bf *= 1.0 + kTwinSpread * (2.0 * rng.uniform() - 1.0);
    return cards;
}

}  // namespace bjtsim
