/*
 * Chooses the circuit that converts a part's counts and words that choice for the part's file and
 * for the window. partCircuit sets circuit and source together, and the texts are picked by the
 * source, so the two must stay paired. expectedCircuit needs no board.
 */
#include "series/part_circuit.h"

namespace series {

PartCircuit partCircuit(BoardAccess& board,
                        const std::optional<sweep::CircuitCalibration>& calibration) {
    PartCircuit out;
    // The defaults stand: a default-built circuit marked Nominal.
    if (!calibration) return out;
    double counts = 0;
    // A false here is not passed on as a failure: a board out of reach also takes the nominal
    // supply, and only later board calls can report the loss.
    if (board.readReference(&counts)) {
        out.circuit = calibration->circuitAt(calibration->supplyFromReference(counts));
        out.source = CircuitSource::Calibrated;
    } else {
        out.circuit = calibration->circuitAt(sweep::kNominalSupplyVolts);
        out.source = CircuitSource::CalibratedNominalSupply;
    }
    return out;
}

sweep::Circuit expectedCircuit(const std::optional<sweep::CircuitCalibration>& calibration) {
    return calibration ? calibration->circuitAt(calibration->supplyVolts) : sweep::Circuit{};
}

QString circuitFileText(CircuitSource source) {
    switch (source) {
        case CircuitSource::Nominal:
            return QStringLiteral("nominal");
        case CircuitSource::Calibrated:
            return QStringLiteral("calibrated");
        case CircuitSource::CalibratedNominalSupply:
            return QStringLiteral("calibrated, nominal supply");
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn of
    // an unhandled enumerator.
    return {};
}

QString circuitText(const PartCircuit& c) {
    // Three decimals with a point whatever the locale: 4.8739 reads "4.874".
    const QString supply = QString::number(c.circuit.supplyVolts, 'f', 3);
    switch (c.source) {
        case CircuitSource::Nominal:
            return QStringLiteral("circuito nominale");
        case CircuitSource::Calibrated:
            return QStringLiteral("circuito calibrato, alimentazione %1 V").arg(supply);
        case CircuitSource::CalibratedNominalSupply:
            return QStringLiteral(
                       "circuito calibrato, alimentazione nominale %1 V: il riferimento non "
                       "risponde")
                .arg(supply);
    }
    return {};
}

}  // namespace series
