// Where everything lies on the plots' canvas: its size, the frames of the plot areas, their
// legends, and the parts of the canvas a page of the report window shows.
#pragma once

#include <QRectF>
#include <vector>

#include "report/sweep.h"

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
    // The full width under the output family, the input characteristics and a record's two
    // plots, each with its title, scales and legends: what one page of the window shows.
    QRectF familyRegion, inputRegion, recordRegion;
};
PlotLayout plotLayout();

// The canvas' height: kPlotHeightWithRecord where a sweep came from a record, else kPlotHeight.
int plotHeight(const std::vector<Sweep>& sweeps);
// True where one of the sweeps came from a record.
bool anyRecord(const std::vector<Sweep>& sweeps);

}  // namespace bjtreport
