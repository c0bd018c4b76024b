// The model solved at a given base current: the internal VBE at which a card's base current is
// the one asked for, with the collector current there, and the terminal figures with the
// emitter resistor's drop. The fit meets its measured points so (each was driven by its base
// current), and the report draws the model's curves so. Pure arithmetic, no state.
#pragma once

#include "device/transistor.h"

namespace device {

// The internal VBE (V) and the collector current there (A).
struct AtIb {
    double v = 0, ic = 0;
};

// Newton on ln IB from v0 with the internal VCE held: 60 steps at most, each at most 0.1 V, up
// from where the base takes no current. The last step under 0.1 uV leaves an error of the
// order of 1e-14 V; IC is taken along the tangent to it, so from a close start (a solver's
// previous values) one evaluation suffices.
AtIb atLnIb(const TransistorParams& card, double lnIb, double vceInt, double v0);
// The same at a base current in A.
AtIb atIb(const TransistorParams& card, double ib, double vceInt, double v0);

// The card's collector current (mA) and VBE (V) at a base current (mA) and VCE (V) across the
// terminals, at the card's own temperature: its output family, its hFE and its input curve.
struct ModelPoint {
    double icmA = 0, vbeV = 0;
};
ModelPoint modelAtIb(const TransistorParams& card, double ibmA, double vceV);

}  // namespace device
