// The readout under the mouse pointer: the measured point of the plots nearest to a place on
// the canvas, with its values as the plot's axes name them. Widget-free.
#pragma once

#include <QPointF>
#include <QString>
#include <vector>

#include "report/plots.h"
#include "report/sweep.h"

namespace reportwin {

struct Readout {
    bool found = false;
    QPointF at;    // the point on the canvas
    QString text;  // e.g. "VCE 2.345 V, IC 12.34 mA (passo 3)"
};

// The measured point nearest to `canvasPos` in the panel whose frame holds it (within
// `reach` canvas pixels of the frame), drawn as `panels` scale these sweeps; none elsewhere
// or farther than `reach` from every point.
Readout nearestPoint(const std::vector<bjtreport::Sweep>& sweeps,
                     const bjtreport::PlotPanels& panels, QPointF canvasPos, double reach);

}  // namespace reportwin
