#include "firmware/hil/model_circuit.h"

#include <cmath>

namespace bjthil {

void ModelCircuit::setDuty(int pin, uint8_t duty, double tSeconds) {
    model_.setDuty(pin, duty, tSeconds);
}

uint32_t ModelCircuit::millivolts(int channel, double tSeconds) {
    // The model's supply is the chip's: its counts are read against the same reference.
    const auto reference = uint32_t(std::lround(model_.params().supply * 1000.0));
    return millivoltsForCount(model_.adcCount(channel, tSeconds), reference);
}

}  // namespace bjthil
