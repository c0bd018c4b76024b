#pragma once
// A part's figures file, as a series saves one per part (part_format.md): its operating point,
// hFE, VBE and IB with their scatter, or why the part could not be measured.

#include <QByteArray>
#include <QString>

#include "matching/part.h"

namespace matching {

// What a part file holds beyond the grouping's figures.
struct PartFile {
    Part part;            // part.label is the file's name without its extension
    QString seriesLabel;  // the label the series gave it when it was measured
    double icMa = 0;
    double vceV = 0;
    double ibUa = 0;
    double ibSigmaUa = 0;
    QString failure;  // why the part could not be measured; empty for a measured one
    // The circuit its counts were converted with: "nominal", "calibrated" (the calibration's
    // resistors, the supply its reference gave at the part) or "calibrated, nominal supply"
    // (no reading of the reference); empty in a file that does not say, as older ones do not.
    QString circuit;
    double supplyV = 0, collectorOhms = 0, baseOhms = 0;  // 0 where the file does not say
};

// Whether the bytes begin as a part file does: a file that does not is not one at all, and
// the caller may try it as something else.
bool looksLikePartFile(const QByteArray& bytes);

// The part file read from its bytes; false with `error` ("PATH: why") when it is not one, is
// damaged, or names a part that could not be measured (the why then is its own).
bool parsePartFile(const QByteArray& bytes, const QString& path, PartFile* out, QString* error);

// The text of the part file, which parsePartFile reads back to the same figures.
QByteArray partFileText(const PartFile& file);

}  // namespace matching
