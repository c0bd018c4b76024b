#pragma once
// The arithmetic of one measurement: block averages of whole counts turned into the circuit's
// voltages and currents, and the six readout texts.
//
// Counts are the board's 10-bit results; volts = (counts x supply) / full scale, with the
// circuit's supply and full-scale count (sweep/circuit.h; nominally 5 V and 1023). IC is the
// drop across the collector resistor, IB the drop across the base resistor (nominally 330 ohm
// and 56 kohm), both in mA. The floating-point work is carried in extended precision from left
// to right and each result kept as a double; at the nominal supply the product of counts and
// volts is the whole number it always was, so the readouts are those of integer arithmetic.

#include <QString>
#include <cstdint>

#include "sweep/circuit.h"

namespace analyser {

struct BlockAverages {
    int32_t VU = 0, VCE = 0, VI = 0, VBE = 0;  // whole counts
};

struct OperatingPoint {
    double VU = 0, VCE = 0, VI = 0, VBE = 0;  // volts
    double IC = 0, IB = 0;                    // mA
};

OperatingPoint computeOperatingPoint(const BlockAverages& counts,
                                     const sweep::Circuit& circuit = sweep::Circuit{});

struct ReadoutTexts {
    QString VU, Vce, Ic, VI, VBE, IB;
};

// "%6.3f" for the voltages, "%1.3f" for IC, "%8.4f" for IB, with the user's decimal separator.
ReadoutTexts formatReadouts(const OperatingPoint& p);

}  // namespace analyser
