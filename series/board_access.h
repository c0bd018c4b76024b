#pragma once
// What measuring a part at the operating point needs of the board: both drives set, one
// reading of the four channels, the reference the supply follows from, and a settling wait
// that keeps the window running. The program gives it over its board link; a test may give it
// over anything.

#include <cstdint>

namespace series {

// One reading of the four analog channels, in counts.
struct Reading {
    double vu = 0, vce = 0, vi = 0, vbe = 0;
};

class BoardAccess {
public:
    virtual ~BoardAccess() = default;
    // Collector drive (PWM 3) and base drive (PWM 5), duties 0..255. False when the board
    // can no longer be reached.
    virtual bool setDrives(int collectorDuty, int baseDuty) = 0;
    // False when the board did not answer every channel.
    virtual bool read(Reading* reading) = 0;
    // The mean of a few readings of the chip's internal reference (channel 14), in counts;
    // false when the board leaves it unanswered (a firmware without it) or is out of reach.
    virtual bool readReference(double* meanCounts) = 0;
    // Waits `ms` ticks, every other event handled meanwhile; false when the measurement must
    // stop (the program is ending, or the user stopped it).
    virtual bool wait(uint32_t ms) = 0;
};

}  // namespace series
