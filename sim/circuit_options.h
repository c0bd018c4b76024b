// The circuit's command-line options, the same for bjt-board-sim and bjt-hil:
//   --model CARD         the transistor (see model_card.h)
//   --thermal RTH,TAU    self-heating: K/W junction to ambient, thermal time constant in s
//   --ambient C          room temperature, deg C (default 25)
//   --adc-noise input|output|none   where the converter's noise enters (default input)
//   --rc OHM, --rb OHM   the circuit's true collector and base resistors (330, 56000)
// and the simulated board's alone (bjt-hil's chip has its own supply and reference):
//   --supply V           the converter's reference and the PWM's high level (default 5.0)
//   --bandgap V          the chip's internal reference that channel 14 reads (default 1.100)
//   --socket-resistor ce:OHM|be:OHM   a resistor in the socket in place of the transistor
#pragma once

#include <string>

#include "sim/circuit_model.h"

namespace bjtsim {

enum class OptionResult { NotMine, Taken, Bad };

// Reads option `name` with its `value` into *p. NotMine for an option that is not one of the
// above (nothing read); Bad with *error saying why (p unchanged).
OptionResult parseCircuitOption(const std::string& name, const std::string& value, CircuitParams* p,
                                std::string* error);

// The same for --supply, --bandgap and --socket-resistor, which only bjt-board-sim takes.
OptionResult parseBoardCircuitOption(const std::string& name, const std::string& value,
                                     CircuitParams* p, std::string* error);

// One line each for a usage text, indented as both executables print theirs.
extern const char* const kCircuitOptionsHelp;
extern const char* const kBoardCircuitOptionsHelp;

}  // namespace bjtsim
