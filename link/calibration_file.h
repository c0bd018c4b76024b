#pragma once
// The board's calibration as the configuration file keeps it: section "Calibration", keys
// "Bandgap" and "Supply" (volts), "RC" and "RB" (ohms), and "UseForReadouts" (0 or 1). Numbers
// are written and read with "." whatever the locale, so a file moves between machines. Read and
// written through platform::IniFile, so every other byte of the file stays as it was.

#include <QString>
#include <optional>

#include "sweep/circuit.h"

namespace boardlink {

struct StoredCalibration {
    // Absent when the file holds none, or when one of its four figures is missing, no number
    // or out of range: then `problem` says which, in the window's words.
    std::optional<sweep::CircuitCalibration> calibration;
    bool useForReadouts = false;  // any whole number but 0 is true; else false
    QString problem;              // empty when the section is absent or whole
};

// The plausible range of each figure: a chip's reference is 1.0 to 1.2 V, a USB supply 4.6 to
// 5.1 V; outside these a figure is a typing error or a broken measurement.
constexpr double kLeastBandgapVolts = 0.5, kMostBandgapVolts = 1.5;
constexpr double kLeastSupplyVolts = 1.8, kMostSupplyVolts = 5.5;
constexpr double kLeastCollectorOhms = 10.0, kMostCollectorOhms = 1e6;
constexpr double kLeastBaseOhms = 100.0, kMostBaseOhms = 1e8;

// Never raises: a missing or unreadable file reads as no calibration.
StoredCalibration readCalibration(const QString& iniPath);

// Writes the five keys in one save: the file gets all of them or none. Raises
// EIniFileException "Unable to write to %s" as IniFile does.
void writeCalibration(const QString& iniPath, const sweep::CircuitCalibration& calibration,
                      bool useForReadouts);

// Why a figure is not acceptable, or empty when it is (the same ranges as above).
QString bandgapProblem(double volts);
QString supplyProblem(double volts);
QString collectorProblem(double ohms);
QString baseProblem(double ohms);

}  // namespace boardlink
