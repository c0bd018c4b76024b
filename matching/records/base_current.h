#pragma once
// The base current at which a model's collector current is a given IC at a given VCE, found
// by bisection on a bracket (IC rises with IB at a fixed VCE in the forward-active region).

#include <optional>

#include "device/transistor.h"

namespace matching {

// IB in mA, within a part in 1e-10 of the root; nothing when no IB between IC / 1e6 (a gain of
// a million) and IC (a gain of one) gives that IC, or the model gives no finite current.
std::optional<double> baseCurrentFor(const device::TransistorParams& card, double icmA,
                                     double vceV);

}  // namespace matching
