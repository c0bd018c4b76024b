/*
 * Averages the reference readings that were answered with a count in range and leaves the others
 * out.
 */
#include "series/reference_reading.h"

#include "protocol/wire_protocol.h"

namespace series {

bool meanReference(const ReadChannel& read, double* meanCounts) {
    int sum = 0, replied = 0, missed = 0;
    for (int k = 0; k < kReferenceReadings; ++k) {
        uint16_t count = 0;
        if (read(&count) && count > 0 && count <= protocol::kMaxCount) {
            sum += count;
            ++replied;
        } else if (replied == 0 && ++missed == kMostMissed) {
            // Misses count only until the first good reading: after two misses and an answer the
            // loop runs to its end.
            return false;
        }
    }
    if (replied == 0) return false;
    *meanCounts = static_cast<double>(sum) / replied;
    return true;
}

}  // namespace series
