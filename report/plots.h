// The plots of one or two sweeps on Qt's painter: the output family (IC against VCE, one colour
// per base step, a legend of the base currents) over the whole width, and below it the input
// characteristic (IB against VBE) on a linear and on a logarithmic current axis; from a record
// also hFE against IC (logarithmic IC) and a Gummel plot (IC and IB, logarithmic, against VBE). A second sweep
// is overlaid in a colour family of its own and dashed lines, the legends naming the files. Every axis is scaled to hold all the data; nothing is drawn
// outside a panel's frame except its legend.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

#include "report/report_text.h"

namespace bjtreport {

constexpr int kPlotWidth = 1200;  // the canvas, in pixels (PNG) or points (SVG, PDF)
constexpr int kPlotHeight = 1000;
constexpr int kPlotHeightWithRecord = 1410;  // a record adds hFE against IC and a Gummel plot

struct PlotLayout {
    QRectF family, familyLegend;  // frame of the output family's plot area, and its legend
    QRectF input, inputLog;       // frames of the two input characteristic plot areas
    QRectF inputLegend, inputLogLegend;
    QRectF gain, gummel;  // a record's: hFE against IC, and IC and IB against VBE
    QRectF gainLegend, gummelLegend;
};
PlotLayout plotLayout();

// Colour of base step p's curve of a single sweep: eight hues.
QColor stepColour(int step);
// Colour of base step p's curve of sweep `sweep` (0 or 1) of `sweeps` drawn: stepColour alone;
// compared, the first sweep in blues and the second in oranges, so no colour is both's.
QColor curveColour(size_t sweep, size_t sweeps, int step);

// The canvas' height: kPlotHeightWithRecord where a sweep came from a record, else kPlotHeight.
int plotHeight(const std::vector<Sweep>& sweeps);

// Draws everything on a painter whose device is kPlotWidth x plotHeight(sweeps).
void drawPlots(QPainter& painter, const std::vector<Sweep>& sweeps);

// True for a path ending in .svg, .png or .pdf (any case), and for "-".
bool plotFormatKnown(const QString& path);
// Writes the plots in the format of the path's extension, or as SVG to standard output for
// "-" (the one format of the three that is text); false with `error` set (path and reason)
// when they cannot be written.
bool writePlots(const std::vector<Sweep>& sweeps, const QString& path, QString* error);

}  // namespace bjtreport
