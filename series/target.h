#pragma once
// The operating point a series measures every part at: a collector current and a
// collector-emitter voltage. The circuit bounds it: the collector drive reaches at most the
// supply, and IC across the collector resistor drops part of that.

#include <QString>

#include "sweep/circuit.h"

namespace series {

struct Target {
    double icMa = 1.0;
    double vceV = 3.0;
};

// The collector drive the target needs: VCE plus IC across the collector resistor, in volts.
double collectorDriveVolts(const sweep::Circuit& circuit, const Target& target);

// The largest IC, in mA, that the circuit reaches at this VCE (the whole supply on the collector
// drive); 0 when the VCE is beyond the supply itself.
double largestIcMa(const sweep::Circuit& circuit, double vceV);

// True when the circuit can hold the part at the target: both above 0 and the collector drive
// it needs within the supply. Otherwise false with *why saying which limit it passes.
bool targetReachable(const sweep::Circuit& circuit, const Target& target, QString* why);

}  // namespace series
