// The bench's test circuit model (shared with the simulated board) behind the harness's pins:
// each conversion reads the model's own 10-bit count, noise included, so the firmware reports
// what the simulated board would.
#pragma once

#include "firmware/hil/circuit.h"
#include "sim/circuit_model.h"

namespace bjthil {

class ModelCircuit : public Circuit {
public:
    explicit ModelCircuit(bjtsim::CircuitParams params = {}) : model_(params) {}
    void setDuty(int pin, uint8_t duty, double tSeconds) override;
    uint32_t millivolts(int channel, double tSeconds) override;
    bjtsim::CircuitModel& model() { return model_; }

private:
    bjtsim::CircuitModel model_;
};

}  // namespace bjthil
