/*
 * Scales each plot area by scanning the sweeps for extremes and widening these into axes. The
 * drawing code calls the same panel functions as plotPanels does, so a panel taken from here maps
 * values to the canvas as the drawn plot does. The filters here must therefore match those of the
 * drawing loops.
 */
#include "report/plot_panels.h"

#include <algorithm>
#include <cmath>

namespace bjtreport {

Panel familyPanel(const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    // Starting at zero keeps the origin within both ranges. A NaN fails the comparison inside
    // std::max and std::min, so points not measured leave the extremes as they are.
    double vmax = 0, vmin = 0, imax = 0, imin = 0;
    for (const Sweep& s : sweeps)
        for (int st = 0; st < kSteps; ++st)
            for (int j = 0; j < kPoints; ++j) {
                vmax = std::max(vmax, s.table.vce(st, j));
                vmin = std::min(vmin, s.table.vce(st, j));
                imax = std::max(imax, s.table.ic(st, j));
                imin = std::min(imin, s.table.ic(st, j));
            }
    return Panel{layout.family, linearAxis(vmin, vmax, 10), linearAxis(imin, imax, 8)};
}

Panel inputPanel(const QRectF& frame, bool logScale, const std::vector<Sweep>& sweeps) {
    // The extremes start the wrong way round, so vlo > vhi after the loop means that no step was
    // usable.
    double vlo = 1e9, vhi = -1e9, ilo = 1e9, ihi = 0;
    for (const Sweep& s : sweeps)
        for (int st = 0; st < kSteps; ++st) {
            const double ib = s.table.ib(st) * 1e3;  // uA
            if ((logScale && !(ib > 0)) || !std::isfinite(ib) || !std::isfinite(s.table.vbe(st)))
                continue;
            vlo = std::min(vlo, s.table.vbe(st));
            vhi = std::max(vhi, s.table.vbe(st));
            ilo = std::min(ilo, ib);
            ihi = std::max(ihi, ib);
        }
    if (vlo > vhi) {
        vlo = 0;
        vhi = 1;
        ilo = 1;
        ihi = 10;
    }
    // The 5 % above ihi moves a peak lying exactly on a decade off the edge: 100 uA is passed as
    // 105.
    return Panel{
        frame, linearAxis(vlo - 0.005, vhi + 0.005, 5),
        logScale ? logAxis(ilo, ihi * 1.05) : linearAxis(std::min(0.0, ilo), ihi * 1.03, 6)};
}

std::vector<std::vector<GainPoint>> gainCurves(const std::vector<Sweep>& sweeps) {
    std::vector<std::vector<GainPoint>> curves;
    // A sweep without a record adds an empty curve, so curves[k] still belongs to sweeps[k].
    for (const Sweep& s : sweeps)
        curves.push_back(s.record ? gainCurve(*s.record) : std::vector<GainPoint>());
    return curves;
}

Panel gainPanel(const PlotLayout& layout, const std::vector<std::vector<GainPoint>>& curves) {
    double ilo = 1e300, ihi = 0, hhi = 0;
    for (const std::vector<GainPoint>& curve : curves) {
        for (const GainPoint& g : curve) {
            ilo = std::min(ilo, g.icmA);
            ihi = std::max(ihi, g.icmA);
            hhi = std::max(hhi, g.hfe);
        }
    }
    // Without a positive current there is no decade to scale to, so a fixed range from 0.1 to 10
    // mA is used.
    if (!(ihi > 0)) {
        ilo = 0.1;
        ihi = 10;
        hhi = 100;
    }
    return Panel{layout.gain, logAxis(ilo, ihi), linearAxis(0, hhi * 1.05, 6)};
}

Panel gummelPanel(const PlotLayout& layout, const std::vector<std::vector<GainPoint>>& curves) {
    double vlo = 1e300, vhi = -1e300, ilo = 1e300, ihi = 0;
    for (const std::vector<GainPoint>& curve : curves) {
        for (const GainPoint& g : curve) {
            if (!g.active) continue;
            vlo = std::min(vlo, g.vbeV);
            vhi = std::max(vhi, g.vbeV);
            ilo = std::min(ilo, g.ibmA);
            // IB sets the bottom and IC the top, since both share this current axis.
            ihi = std::max(ihi, g.icmA);
        }
    }
    if (vlo > vhi) {
        vlo = 0.5;
        vhi = 0.8;
        ilo = 1e-3;
        ihi = 10;
    }
    return Panel{layout.gummel, linearAxis(vlo - 0.005, vhi + 0.005, 5), logAxis(ilo, ihi)};
}

PlotPanels plotPanels(const std::vector<Sweep>& sweeps) {
    const PlotLayout l = plotLayout();
    PlotPanels out;
    out.family = familyPanel(l, sweeps);
    out.input = inputPanel(l.input, false, sweeps);
    out.inputLog = inputPanel(l.inputLog, true, sweeps);
    out.record = anyRecord(sweeps);
    if (out.record) {
        const std::vector<std::vector<GainPoint>> curves = gainCurves(sweeps);
        out.gain = gainPanel(l, curves);
        out.gummel = gummelPanel(l, curves);
    }
    return out;
}

}  // namespace bjtreport
