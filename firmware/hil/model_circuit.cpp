#include "firmware/hil/model_circuit.h"

namespace bjthil {

void ModelCircuit::setDuty(int pin, uint8_t duty, double tSeconds) {
    model_.setDuty(pin, duty, tSeconds);
}

uint32_t ModelCircuit::millivolts(int channel, double tSeconds) {
    return millivoltsForCount(model_.adcCount(channel, tSeconds));
}

}  // namespace bjthil
