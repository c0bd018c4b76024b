#pragma once
// The chip's internal reference read against the supply and averaged, as the sweeps read it
// before and after their points.

#include <cstdint>
#include <functional>

namespace series {

// More readings than a sweep takes: a count of the reference is 0.45 % of the supply, and so of
// every VBE (3 mV at 0.65 V); the mean of 32 dithered readings comes within a tenth of a count,
// for some milliseconds of the board's in a measurement of seconds.
constexpr int kReferenceReadings = 32;

// Unanswered readings before the first answer that mean a firmware without the reference: one
// lost reply is the line's, and each miss costs a reply wait.
constexpr int kMostMissed = 3;

// One reading of channel 14: false when it went unanswered.
using ReadChannel = std::function<bool(uint16_t* count)>;

// The mean of the readings that were answered; false when none was. A firmware without the
// reference leaves the first kMostMissed unanswered, and the rest are not asked for.
bool meanReference(const ReadChannel& read, double* meanCounts);

}  // namespace series
