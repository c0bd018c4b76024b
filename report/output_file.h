// Where an output of the report goes: a file, or standard output for "-".
#pragma once

#include <QByteArray>
#include <QString>

namespace bjtreport {

// True for the path that names standard output.
bool isStandardOutput(const QString& path);

// Writes `bytes` to the file at `path` (replacing it whole, or not at all) or, for "-", to
// standard output; false with `error` set (the path or "standard output", and why) when they
// cannot be written.
bool writeOutput(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace bjtreport
