#pragma once
// A part brought to the operating point and measured there. The base drive's 8-bit step moves
// IC by several percent, so no duty gives the target exactly: the part is measured at the two
// base duties whose currents bracket the target IC and, at each, at the two collector duties
// whose VCE bracket the target VCE; the figures at the target are interpolated from those four
// points, first along VCE, then along IC. Every point is read only after the drives' filters
// have settled, as the sweeps wait.

#include <QString>
#include <vector>

#include "series/board_access.h"
#include "series/target.h"
#include "sweep/circuit.h"

namespace series {

enum class Outcome {
    Measured,
    NoPart,     // IC below 5 counts across the collector resistor at full base drive
    NoGain,     // IC stays below the target at full base drive (too little gain, backwards)
    Saturated,  // at the target the collector junction conducts (VCE below VBE), VCE cannot
                // be brought up to the target, or the part conducts with no base drive
    BoardLost,  // the board stopped answering
    Stopped,    // the program ended or the user stopped the measurement
};

// What the window says of an outcome, and what a part file keeps as its failure.
QString outcomeText(Outcome outcome);
QString outcomeFileWhy(Outcome outcome);

// A figure with the scatter of the readings it came from (their standard deviation).
struct Figure {
    double value = 0;
    double sigma = 0;
};

// One point as read: the drives and the means of its readings.
struct MeasuredPoint {
    int collectorDuty = 0;
    int baseDuty = 0;
    double icMa = 0, vceV = 0;
    Figure hfe, vbeV, ibUa;
};

struct PointResult {
    Outcome outcome = Outcome::Stopped;
    Target target;
    Figure hfe, vbeV, ibUa;  // at the target, interpolated
    // The four points the figures came from: both collector duties at the lower base duty,
    // then both at the upper one.
    std::vector<MeasuredPoint> brackets;
};

struct MeasurementSettings {
    uint32_t baseSettleMs = 500;       // the base drive's filter after a new duty
    uint32_t collectorSettleMs = 100;  // the collector drive's filter after a new duty
    uint32_t soakMs = 0;               // held at the operating point before it is measured
    int searchReadings = 5;            // per point while the target is looked for
    int readings = 128;                // per point of the four measured
};

// Brings the part to the target, holds it there for the soak and measures it. Leaves the
// drives where the last point had them; the caller sets them back. A target the circuit cannot
// reach is the caller's to refuse first (targetReachable).
PointResult measureAtTarget(BoardAccess& board, const sweep::Circuit& circuit, const Target& target,
                            const MeasurementSettings& settings);

}  // namespace series
