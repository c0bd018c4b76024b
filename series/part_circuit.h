#pragma once
// The circuit a part's counts are converted with: the board's real one where a calibration is
// stored (its resistors, and the supply that the chip's reference, read at the part, gives), the
// nominal one where none is. The part's file says which.

#include <QString>
#include <optional>

#include "series/board_access.h"
#include "sweep/circuit.h"

namespace series {

enum class CircuitSource {
    Nominal,                  // no calibration stored
    Calibrated,               // the calibration's resistors, the supply from the reference
    CalibratedNominalSupply,  // the calibration's resistors; the reference went unanswered
};

struct PartCircuit {
    sweep::Circuit circuit;
    CircuitSource source = CircuitSource::Nominal;
};

// With a calibration, reads the reference (a board that leaves it unanswered keeps the nominal
// supply, as the readouts do); without one, reads nothing.
PartCircuit partCircuit(BoardAccess& board,
                        const std::optional<sweep::CircuitCalibration>& calibration);

// The circuit the reachability of a point is judged with before anything is read: the
// calibration's resistors at the supply it was made at.
sweep::Circuit expectedCircuit(const std::optional<sweep::CircuitCalibration>& calibration);

// What a part file keeps as its circuit ("nominal", "calibrated", "calibrated, nominal supply").
QString circuitFileText(CircuitSource source);
// What the window says of it: "circuito nominale", "circuito calibrato, alimentazione 4.874 V".
QString circuitText(const PartCircuit& circuit);

}  // namespace series
