#pragma once
// ngspice in batch mode on a transistor card: the DC operating points of the bench's test
// circuit, and of the transistor alone at a given base current and collector voltage. Each call
// writes its netlist to a temporary folder and runs ngspice once for all its points.
//
// Temperatures: TNOM is 25 C unless the card says otherwise, as on the simulated board and in
// bjt-report's models (SPICE alone would take 27 C).

#include <QString>
#include <vector>

#include "sweep/circuit.h"

namespace ngspice {

// The ngspice found when the build was configured; empty where there was none.
QString program();

// The model's name on a card's ".model" line.
QString modelName(const QString& card);

// A PWM drive's level after its filter, as the board gives it: duty / 255 of the supply (the
// nominal 5 V unless the circuit says otherwise).
double level(int duty, const sweep::Circuit& circuit = {});

// The test circuit: VU -- RC (330 ohm) -- collector, VI -- RB (56 kohm) -- base, emitter to
// ground; the resistors are the circuit's.
struct Drive {
    double vu, vi;  // V
};
struct CircuitPoint {
    double vc, vb;                                                // collector and base, V
    double rc = sweep::kNominalCollectorOhms;                     // the circuit's, ohm
    double ic(const Drive& d) const { return (d.vu - vc) / rc; }  // A
};

// One operating point per drive, in order; empty, with `error` saying why, when ngspice did
// not run or wrote something else.
std::vector<CircuitPoint> solveTestCircuit(const QString& card, double celsius,
                                           const std::vector<Drive>& at, QString* error,
                                           const sweep::Circuit& circuit = {});

// The transistor with its collector held at `vce` and its base fed with `ib` (A) from a
// current source: IC and VBE at each, in order.
struct Bias {
    double ib, ic, vbe;  // A, A, V
};
std::vector<Bias> solveAtBaseCurrent(const QString& card, double celsius, double vce,
                                     const std::vector<double>& ib, QString* error);

// The same collector, its base fed from `vi` through the circuit's base resistor: the base
// current that drive gives, IC and VBE.
std::vector<Bias> solveAtBaseDrive(const QString& card, double celsius, double vce,
                                   const std::vector<double>& vi, QString* error,
                                   const sweep::Circuit& circuit = {});

}  // namespace ngspice
