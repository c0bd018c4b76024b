/*
 * Checks a target against the circuit by adding VCE and the drop across the collector resistor.
 */
#include "series/target.h"

#include <cmath>

namespace series {

double collectorDriveVolts(const sweep::Circuit& circuit, const Target& target) {
    // 1e-3 turns mA into A: 1 mA through 1000 ohms adds 1 V to a VCE of 3 V, giving 4 V.
    return target.vceV + target.icMa * 1e-3 * circuit.collectorOhms;
}

double largestIcMa(const sweep::Circuit& circuit, double vceV) {
    // Written as a negation so that a NaN VCE gives 0 too.
    if (!(vceV < circuit.supplyVolts)) return 0.0;
    return (circuit.supplyVolts - vceV) / circuit.collectorOhms * 1e3;
}

bool targetReachable(const sweep::Circuit& circuit, const Target& target, QString* why) {
    QString reason;
    if (!std::isfinite(target.icMa) || target.icMa <= 0)
        reason = QStringLiteral("IC deve essere maggiore di 0");
    else if (!std::isfinite(target.vceV) || target.vceV <= 0)
        reason = QStringLiteral("VCE deve essere maggiore di 0");
    else if (collectorDriveVolts(circuit, target) > circuit.supplyVolts)
        reason = QStringLiteral("a VCE %1 V il circuito arriva al massimo a IC %2 mA")
                     .arg(target.vceV, 0, 'f', 2)
                     .arg(largestIcMa(circuit, target.vceV), 0, 'f', 2);
    // Written on success as well, as an empty string, which mayStart counts on.
    if (why) *why = reason;
    return reason.isEmpty();
}

}  // namespace series
