// The plots of one or two sweeps on Qt's painter: the output family (IC against VCE, one colour
// per base step, a legend of the base currents) over the whole width, and below it the input
// characteristic (IB against VBE) on a linear and on a logarithmic current axis; from a record
// also hFE against IC (logarithmic IC) and a Gummel plot (IC and IB, logarithmic, against VBE). A
// second sweep is overlaid in a colour family of its own and dashed lines, the legends naming the
// files. Every axis is scaled to hold all the data; nothing is drawn outside a panel's frame except
// its legend.
#pragma once

#include <QColor>
#include <QLocale>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cmath>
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

// A scaled axis: its range, whether it is logarithmic, and where the labelled ticks fall.
struct Axis {
    double lo = 0, hi = 1;
    bool log = false;
    std::vector<double> ticks;
    int decimals = 1;

    double fraction(double v) const {
        if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
        return (v - lo) / (hi - lo);
    }
};

// A plot area and its two axes: where a value lands on the canvas.
struct Panel {
    QRectF frame;
    Axis x, y;
    QPointF at(double vx, double vy) const {
        return {frame.left() + x.fraction(vx) * frame.width(),
                frame.bottom() - y.fraction(vy) * frame.height()};
    }
};

// The panels as drawPlots scales them for these sweeps (IB of the input characteristic in uA,
// the currents of the others in mA); gain and gummel only where `record`.
struct PlotPanels {
    Panel family, input, inputLog, gain, gummel;
    bool record = false;
};
PlotPanels plotPanels(const std::vector<Sweep>& sweeps);

// Colour of base step p's curve of a single sweep: eight hues.
QColor stepColour(int step);
// Colour of base step p's curve of sweep `sweep` (0 or 1) of `sweeps` drawn: stepColour alone;
// compared, the first sweep in blues and the second in oranges, so no colour is both's.
QColor curveColour(size_t sweep, size_t sweeps, int step);

// The canvas' height: kPlotHeightWithRecord where a sweep came from a record, else kPlotHeight.
int plotHeight(const std::vector<Sweep>& sweeps);

// Draws everything on a painter whose device is kPlotWidth x plotHeight(sweeps), the numbers
// with the decimal separator of `numbers` (the files' '.' by default; the user's on screen).
void drawPlots(QPainter& painter, const std::vector<Sweep>& sweeps,
               const QLocale& numbers = QLocale::c());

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
