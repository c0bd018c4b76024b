// The results table an output-characteristics sweep would record on the simulated board: the
// test circuit of sim/ settled at each grid point, each point the truncated mean of five noisy
// 10-bit conversions per channel, turned into volts and milliamperes as the measurement cycle
// does.
#pragma once

#include <cstdint>

#include "report/results_table.h"
#include "sim/circuit_model.h"

namespace bjtreport::testing {

// `params` chooses the transistor and the noise; the sweep follows the program's grid.
ResultsTable simulatedSweep(const bjtsim::CircuitParams& params);

// A transistor with the given parameters, everything else as the board's default.
bjtsim::CircuitParams transistorParams(double is, double bf, double nf, double vaf,
                                       uint32_t seed = 1);

}  // namespace bjtreport::testing
