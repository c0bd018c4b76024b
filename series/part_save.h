#pragma once
// A part's figures file saved in the series' folder, one file per part, named after its label.

#include <QString>

#include "series/part_circuit.h"
#include "series/point_measurement.h"

namespace series {

// The file a label's part goes to in the folder: the label, with the characters a file name
// cannot hold replaced by "_", and ".txt".
QString partFilePath(const QString& folder, const QString& label);

// Writes the part's file whole (or its failure, when it was not measured), with the circuit
// its figures were converted with, replacing an earlier
// file of the same label only once the new one is written in full: a full disk leaves every
// file already saved as it was. False with *reason ("No space left on device") on a failure.
bool savePartFile(const QString& path, const QString& label, const PointResult& result,
                  const PartCircuit& circuit, QString* reason);

}  // namespace series
