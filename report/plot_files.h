// The plots as a file: PNG, SVG or PDF after the path's extension, SVG on standard output.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "report/sweep.h"

namespace bjtreport {

// True for a path ending in .svg, .png or .pdf (any case), and for "-".
bool plotFormatKnown(const QString& path);
// The plots in the format of the path's extension, or as SVG for "-" (the one format of the
// three that is text), into `bytes`; false with `error` set (path and reason) when the
// extension is none of them or the painter could not draw.
bool drawPlotFile(const std::vector<Sweep>& sweeps, const QString& path, QByteArray* bytes,
                  QString* error);
// Writes the plots drawn so to the file, or to standard output for "-"; false with `error`
// set (path and reason) when they cannot be drawn or written.
bool writePlots(const std::vector<Sweep>& sweeps, const QString& path, QString* error);

}  // namespace bjtreport
