// What the program knows of each SPICE parameter of the NPN model card: its name, SPICE's own
// default, its unit, the range a card may give it and how a `.model` line prints it; kT/q; and
// the one writer of a `.model` line, for the report's fits and whoever else writes a card.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "device/transistor.h"

namespace device {

// Thermal voltage kT/q at a temperature in degrees Celsius, V.
double thermalVoltage(double celsius);

struct SpiceParameter {
    const char* name;                 // as SPICE, a card and the JSON write it
    double TransistorParams::*field;  // where a card keeps it
    double spiceDefault;              // SPICE's value where a card leaves it out
    const char* unit;                 // "A", "V", "ohm", "eV", "C" or "" for a ratio
    double low, high;                 // a card's accepted range, inclusive
    bool zeroSwitchesOff;             // 0 is also accepted: the effect is off
    char format;                      // 'e' or 'f', as printf's
    int decimals;
};

// Every parameter of the DC card, in the order SPICE's manual lists them.
const std::vector<SpiceParameter>& spiceParameters();
// The parameter of that name, any case; null where there is none.
const SpiceParameter* spiceParameter(const std::string& name);

// SPICE's defaults throughout, the card measured at tnomC (vt with it).
TransistorParams spiceDefaultCard(double tnomC);

// The value as a `.model` line prints it, in the C locale whatever the process's.
std::string printedValue(const SpiceParameter& p, double value);

// ".model NAME NPN(K=V K=V ... TNOM=T)": the given parameters in their order (a null one left
// out), then TNOM.
using CardValue = std::pair<const SpiceParameter*, double>;
std::string modelLine(const std::string& name, const std::vector<CardValue>& values, double tnomC);

}  // namespace device
