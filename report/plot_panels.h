// The plot areas scaled to the sweeps drawn: every axis holds all the data of every sweep.
#pragma once

#include <QRectF>
#include <vector>

#include "report/gain_curve.h"
#include "report/plot_axes.h"
#include "report/plot_layout.h"
#include "report/sweep.h"

namespace bjtreport {

// The panels as drawPlots scales them for these sweeps (IB of the input characteristic in uA,
// the currents of the others in mA); gain and gummel only where `record`.
struct PlotPanels {
    Panel family, input, inputLog, gain, gummel;
    bool record = false;
};
PlotPanels plotPanels(const std::vector<Sweep>& sweeps);

// The output family: VCE and IC of every measured point.
Panel familyPanel(const PlotLayout& layout, const std::vector<Sweep>& sweeps);
// The input characteristic in `frame`: VBE and IB of each step, IB on a decade axis where
// `logScale` (steps without a positive IB left out).
Panel inputPanel(const QRectF& frame, bool logScale, const std::vector<Sweep>& sweeps);
// The gain curve of each sweep's record, empty for a sweep without one.
std::vector<std::vector<GainPoint>> gainCurves(const std::vector<Sweep>& sweeps);
// hFE against IC on a decade axis, over every point of the curves.
Panel gainPanel(const PlotLayout& layout, const std::vector<std::vector<GainPoint>>& curves);
// IC and IB on a decade axis against VBE, over the curves' forward-active points.
Panel gummelPanel(const PlotLayout& layout, const std::vector<std::vector<GainPoint>>& curves);

}  // namespace bjtreport
