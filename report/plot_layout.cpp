/*
 * Fixes the plots' rectangles by hand on one canvas and picks its height by whether a sweep has a
 * record.
 */
#include "report/plot_layout.h"

namespace bjtreport {

PlotLayout plotLayout() {
    PlotLayout l;
    l.family = QRectF(90, 50, 880, 470);
    // With eight steps a block takes 22 + 144 + 10 = 176, so two under the 30 of the heading make
    // 382.
    l.familyLegend = QRectF(995, 50, 200, 30 + 2 * (22 + kSteps * 18 + 10));  // two sweeps
    l.input = QRectF(90, 610, 450, 290);
    l.inputLog = QRectF(690, 610, 450, 290);
    l.inputLegend = QRectF(90, 950, 500, 45);
    l.inputLogLegend = QRectF(690, 950, 500, 45);
    l.gain = QRectF(90, 1040, 450, 290);
    l.gummel = QRectF(690, 1040, 450, 290);
    l.gainLegend = QRectF(90, 1380, 500, 18);
    l.gummelLegend = QRectF(690, 1380, 500, 18);
    l.familyRegion = QRectF(0, 0, kPlotWidth, 575);
    l.inputRegion = QRectF(0, 578, kPlotWidth, 422);
    // Ends at 1008 + 402 = 1410, the height with a record.
    l.recordRegion = QRectF(0, 1008, kPlotWidth, 402);
    return l;
}

bool anyRecord(const std::vector<Sweep>& sweeps) {
    for (const Sweep& s : sweeps)
        if (s.record) return true;
    return false;
}

int plotHeight(const std::vector<Sweep>& sweeps) {
    return anyRecord(sweeps) ? kPlotHeightWithRecord : kPlotHeight;
}

}  // namespace bjtreport
