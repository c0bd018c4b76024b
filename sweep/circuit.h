#pragma once
// The test circuit as the program converts its counts: the supply (the converter's full scale
// and the PWM's high level), the converter's full-scale count, the collector and base resistors
// and the samples read per point. The defaults are the board's nominal parts; a calibrated
// board or a record's own header gives other values. Everything that turns counts into volts
// and milliamps takes them from here.

namespace sweep {

// The board's nominal parts: the defaults of a circuit nobody calibrated.
constexpr double kNominalSupplyVolts = 5.0;
constexpr double kNominalCollectorOhms = 330.0;
constexpr double kNominalBaseOhms = 56000.0;
constexpr int kFullScaleCounts = 1023;
constexpr int kSamplesPerPoint = 5;

struct Circuit {
    double supplyVolts = kNominalSupplyVolts;  // converter reference and PWM high level, V
    int fullScaleCounts = kFullScaleCounts;    // the converter's highest count
    double collectorOhms = kNominalCollectorOhms;
    double baseOhms = kNominalBaseOhms;
    int samplesPerPoint = kSamplesPerPoint;

    double volts(double counts) const { return counts * supplyVolts / fullScaleCounts; }
    // The PWM's filtered output at a duty of 0..255.
    double dutyVolts(int duty) const { return duty / 255.0 * supplyVolts; }
    // The currents through the resistors from the drops across them, in mA.
    double collectormA(double dropVolts) const { return dropVolts / collectorOhms * 1e3; }
    double basemA(double dropVolts) const { return dropVolts / baseOhms * 1e3; }
    // One count of the converter, in volts.
    double countVolts() const { return supplyVolts / fullScaleCounts; }

    bool isNominal() const {
        const Circuit n;
        return supplyVolts == n.supplyVolts && fullScaleCounts == n.fullScaleCounts &&
               collectorOhms == n.collectorOhms && baseOhms == n.baseOhms;
    }
};

// What a calibration of the board stores: the chip's internal reference measured once against a
// multimeter, and the two resistors as measured. With it, a reading of the reference against
// the supply gives the supply at any later time.
struct CircuitCalibration {
    double bandgapVolts = 1.1;  // the chip's internal reference, V
    double collectorOhms = kNominalCollectorOhms;
    double baseOhms = kNominalBaseOhms;
    double supplyVolts = kNominalSupplyVolts;  // the multimeter's figure when it was made

    // The supply that a reading of the reference (in counts, averaged) implies.
    double supplyFromReference(double referenceCounts) const {
        return bandgapVolts * kFullScaleCounts / referenceCounts;
    }
    // The circuit with these resistors at a given supply.
    Circuit circuitAt(double supply) const {
        Circuit c;
        c.supplyVolts = supply;
        c.collectorOhms = collectorOhms;
        c.baseOhms = baseOhms;
        return c;
    }
};

}  // namespace sweep
