// The plots of one or two sweeps on Qt's painter: the output family (IC against VCE, one colour
// per base step, a legend of the base currents) over the whole width, and below it the input
// characteristic (IB against VBE) on a linear and on a logarithmic current axis; from a record
// also hFE against IC (logarithmic IC) and a Gummel plot (IC and IB, logarithmic, against VBE).
// A second sweep is overlaid in a colour family of its own and dashed lines, the legends naming
// the files. Every axis is scaled to hold all the data; nothing is drawn outside a panel's
// frame except its legend. The canvas' layout, the axes, the colours and the panels' scales are
// in the headers included here; the plots as a file in report/plot_files.h, which draws on this.
#pragma once

#include <QLocale>
#include <QPainter>
#include <vector>

#include "report/plot_axes.h"
#include "report/plot_colours.h"
#include "report/plot_layout.h"
#include "report/plot_panels.h"
#include "report/report_text.h"
#include "report/sweep.h"

namespace bjtreport {

// Draws everything on a painter whose device is kPlotWidth x plotHeight(sweeps), the numbers
// with the decimal separator of `numbers` (the files' '.' by default; the user's on screen).
void drawPlots(QPainter& painter, const std::vector<Sweep>& sweeps,
               const QLocale& numbers = QLocale::c());

}  // namespace bjtreport
