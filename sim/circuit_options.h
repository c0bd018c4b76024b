// The circuit's command-line options, the same for bjt-board-sim and bjt-hil:
//   --model CARD         the transistor (see model_card.h)
//   --thermal RTH,TAU    self-heating: K/W junction to ambient, thermal time constant in s
//   --ambient C          room temperature, deg C (default 25)
//   --adc-noise input|output|none   where the converter's noise enters (default input)
#pragma once

#include <string>

#include "sim/circuit_model.h"

namespace bjtsim {

enum class OptionResult { NotMine, Taken, Bad };

// Reads option `name` with its `value` into *p. NotMine for an option that is not one of the
// above (nothing read); Bad with *error saying why (p unchanged).
OptionResult parseCircuitOption(const std::string& name, const std::string& value, CircuitParams* p,
                                std::string* error);

// One line each for a usage text, indented as both executables print theirs.
extern const char* const kCircuitOptionsHelp;

}  // namespace bjtsim
