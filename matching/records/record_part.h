#pragma once
// A whole measurement record ("Salva misure...") as a part of a series: its Gummel-Poon model
// fitted as bjt-report fits it, and the part's figures read off the model at the operating
// point, solving for the base current that gives IC there at VCE. The record's "Analisi 1" is
// kept as the part's curve for the curve distance.

#include <QByteArray>
#include <QString>
#include <optional>

#include "matching/folder_scan.h"
#include "matching/part.h"

namespace matching {

// How far past the record's measured collector currents the model is read: the fitted model
// holds where it was measured, and no further.
constexpr double kRecordReachShare = 0.1;

// A ReadRecord (folder_scan.h): nothing when the bytes do not start as a record; false with
// `error` ("PATH: why") when the record is damaged, gives no model, or was not measured near
// the point (IC more than a tenth beyond its forward-active currents, or VCE beyond its
// largest); else true with hFE, VBE at the point (the scatter, which a model has not, NaN) and
// the curve. The label and file are the caller's.
std::optional<bool> recordPartAt(const QByteArray& bytes, const QString& path,
                                 const OperatingPoint& at, Part* part, QString* error);

}  // namespace matching
