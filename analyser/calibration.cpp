// The board's calibration in the main window: what the sweeps record it with, and the circuit
// the readouts and plots convert with.

#include "analyser/unit1.h"

void TForm1::setCalibration(std::optional<sweep::CircuitCalibration> calibration) {
    calibration_ = calibration;
    record_.setCalibration(calibration);
}

void TForm1::setUseCalibrationForReadouts(bool on) { calibratedReadouts_ = on; }

sweep::Circuit TForm1::readoutCircuit() const {
    if (!calibratedReadouts_ || !calibration_) return sweep::Circuit{};
    // Without a reading of the reference the supply is not known: the nominal one stands.
    const double supply = latestReference_ && *latestReference_ > 0
                              ? calibration_->supplyFromReference(*latestReference_)
                              : sweep::kNominalSupplyVolts;
    return calibration_->circuitAt(supply);
}
