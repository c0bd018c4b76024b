// DC operating point of the test circuit: VU -- RC -- collector, VI -- RB -- base, emitter to
// ground, solved for the node voltages by nested safeguarded Newton iterations that always keep
// a bracket, so a solution is found (never NaN) for any supply and drive voltages.
#pragma once

#include "device/transistor.h"

namespace bjtsim {

struct OperatingPoint {
    double vu = 0.0;   // collector supply, V
    double vi = 0.0;   // base drive, V
    double vce = 0.0;  // collector node, V
    double vbe = 0.0;  // base node, V
    double ic = 0.0;   // collector current, A (through RC, into the collector)
    double ib = 0.0;   // base current, A (through RB, into the base)
};

OperatingPoint solveOperatingPoint(const device::TransistorParams& t, double rc, double rb,
                                   double vu, double vi);

}  // namespace bjtsim
