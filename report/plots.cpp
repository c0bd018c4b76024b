/*
 * Draws measured points, fitted model curves and legends onto one painter, panel by panel. Each
 * panel function scales its axes from the sweeps, draws the axes and then lays data and model over
 * them through Panel::at. The index of a sweep picks its colours, line style and marker filling,
 * so it has to stay the same across sweeps and curves. Currents are kept in mA, as the model takes
 * and returns them, and become µA just for the input characteristic and the legend of base
 * currents. The number locale is shared through the thread and is set for the length of one
 * drawPlots call.
 */
#include "report/plots.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>

#include "device/model_at_base_current.h"
#include "report/plot_polyline.h"
#include "report/short_names.h"

namespace bjtreport {
namespace {

// The legend's name of sweep k: its file name, with the folders that tell two alike apart.
QString sweepLabel(const std::vector<Sweep>& sweeps, size_t k) {
    // shortNames needs the whole list to see which names clash, though one entry is used here.
    // value() gives an empty string for an index outside the list.
    QStringList files;
    for (const Sweep& s : sweeps) files << s.fileName;
    return shortNames(files).value(qsizetype(k));
}

// Text in a legend row, elided where it does not fit (on the left, a path keeps its file name).
void legendText(QPainter& p, const QRectF& row, const QString& text,
                Qt::TextElideMode elide = Qt::ElideLeft) {
    p.setPen(QPen(Qt::black, 1));
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text, elide, int(row.width())));
}

// NF of the model shown, NaN without one.
double shownNf(const Analysis& a) {
    const device::TransistorParams* card = shownCard(a);
    return card ? card->nf : std::nan("");
}

// Works in three passes: the measured curves of every sweep, then the models, so that these lie on
// top, then the legend beside the frame.
void drawFamily(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const Panel panel = familyPanel(layout, sweeps);
    QString title = QStringLiteral("Caratteristiche di uscita: IC(VCE) per passo di base");
    for (const Sweep& s : sweeps)
        if (shownCard(s.analysis)) {
            // One sweep with a model is enough for the title to explain the dashed line, and the
            // break keeps the note from being added twice.
            title += QStringLiteral("; tratteggio: il modello adattato");
            break;
        }
    drawAxes(p, panel, title, QStringLiteral("VCE / V"), QStringLiteral("IC / mA"));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const Sweep& s = sweeps[k];
        for (int st = 0; st < kSteps; ++st) {
            Polyline line;
            for (int j = 0; j < kPoints; ++j) {
                // A record of an abandoned sweep lacks its last points.
                if (!std::isfinite(s.table.vce(st, j)) || !std::isfinite(s.table.ic(st, j)))
                    continue;
                line.add(panel.at(s.table.vce(st, j), s.table.ic(st, j)));
            }
            line.draw(p, QPen(curveColour(k, sweeps.size(), st), 2, sweepStyle(k)));
        }
    }
    // The fitted model over the flat region, at each step's measured IB: where it leaves the
    // measured curve the model does not hold (heating shows as the curve rising above it).
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const device::TransistorParams* card = shownCard(sweeps[k].analysis);
        if (!card) continue;
        for (int st = 0; st < kSteps; ++st) {
            const double ib = sweeps[k].table.ib(st);
            // The model is drawn up to the highest VCE measured in this step, not beyond it.
            double top = 0;
            for (int j = 0; j < kPoints; ++j)
                if (std::isfinite(sweeps[k].table.vce(st, j)))
                    top = std::max(top, sweeps[k].table.vce(st, j));
            // Written as !(ib > 0) so that a NaN current is skipped too. A step that ends at or
            // below kFlatFromVce has no flat region to compare.
            if (!(ib > 0) || top <= kFlatFromVce) continue;
            Polyline line;
            for (int n = 0; n <= 40; ++n) {
                // Gives 41 evenly spaced points: n = 0 is kFlatFromVce, n = 20 lies halfway and n
                // = 40 is top.
                const double vce = kFlatFromVce + (top - kFlatFromVce) * n / 40.0;
                line.add(panel.at(vce, device::modelAtIb(*card, ib, vce).icmA));
            }
            line.draw(p, QPen(modelColour(k, sweeps.size()), 1.5, Qt::DashLine));
        }
    }
    // Legend: one line per step with its measured base current; compared, one such block per
    // sweep in its colours under its file's name.
    const QRectF& L = layout.familyLegend;
    p.setFont(plotFont(13));
    p.setPen(QPen(Qt::black, 1));
    p.drawText(QRectF(L.left(), L.top(), L.width(), 18), Qt::AlignLeft,
               QStringLiteral("passo di base: IB"));
    // Two sweeps need the tighter rows to fit the height that plotLayout reserves; a change to
    // these steps of y has to be made there as well.
    const double rowHeight = sweeps.size() > 1 ? 18 : 22;
    // From here y is the middle of a row: the sample line runs at y and the text box reaches from
    // y - 9 to y + 9.
    double y = L.top() + 30;
    for (size_t k = 0; k < sweeps.size(); ++k) {
        if (sweeps.size() > 1) {
            p.setPen(QPen(curveColour(k, sweeps.size(), kSteps - 1), 2, sweepStyle(k)));
            p.drawLine(QPointF(L.left(), y), QPointF(L.left() + 26, y));
            p.setFont(plotFont(13, true));
            legendText(p, QRectF(L.left() + 32, y - 9, L.width() - 32, 18), sweepLabel(sweeps, k));
            p.setFont(plotFont(13));
            y += 22;
        }
        for (int st = 0; st < kSteps; ++st) {
            p.setPen(QPen(curveColour(k, sweeps.size(), st), 3, sweepStyle(k)));
            p.drawLine(QPointF(L.left(), y), QPointF(L.left() + 26, y));
            // The table holds mA, so 0.02 is shown as 20 µA with two decimals.
            legendText(p, QRectF(L.left() + 32, y - 9, L.width() - 32, 18),
                       QStringLiteral("%1: %2 µA")
                           .arg(st)
                           .arg(plotNumber(sweeps[k].table.ib(st) * 1e3, 2)));
            y += rowHeight;
        }
        y += 10;
    }
}

void drawInput(QPainter& p, const QRectF& frame, const QRectF& legend, bool logScale,
               const std::vector<Sweep>& sweeps) {
    const Panel panel = inputPanel(frame, logScale, sweeps);
    drawAxes(p, panel,
             logScale ? QStringLiteral("Caratteristica di ingresso, IB in scala logaritmica")
                      : QStringLiteral("Caratteristica di ingresso: IB in funzione di VBE"),
             QStringLiteral("VBE / V"), QStringLiteral("IB / µA"));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const Sweep& s = sweeps[k];
        // The fitted forward law across the axis' current range, where it stays on the plot.
        if (const device::TransistorParams* card = shownCard(s.analysis)) {
            Polyline line;
            // The currents below are spaced by a constant ratio, which needs a start above zero.
            // The linear axis may begin at 0, so there the start is a thousandth of its top, with
            // 1e-6 µA as the least.
            const double a = logScale ? panel.y.lo : std::max(panel.y.hi * 1e-3, 1e-6);
            for (int n = 0; n <= 200; ++n) {
                // From a = 0.1 to a top of 100, n = 100 gives 0.1 * sqrt(1000), about 3.16. The
                // even ratio puts enough points on the steep low end of the curve.
                const double ib = a * std::pow(panel.y.hi / a, n / 200.0);
                // The axis is in µA and the model takes mA, hence the 1e-3.
                const double vbe = device::modelAtIb(*card, ib * 1e-3, kHfeVce).vbeV;
                if (vbe < panel.x.lo || vbe > panel.x.hi) continue;
                line.add(panel.at(vbe, ib));
            }
            line.draw(
                p, QPen(modelColour(k, sweeps.size()), 1.5, k == 0 ? Qt::DashLine : Qt::DotLine));
        }
        for (int st = 0; st < kSteps; ++st) {
            const double ib = s.table.ib(st) * 1e3;
            // The same test as in inputPanel, so each point drawn here was counted when the axes
            // were scaled.
            if ((logScale && !(ib > 0)) || !std::isfinite(ib) || !std::isfinite(s.table.vbe(st)))
                continue;
            const QPointF pt = panel.at(s.table.vbe(st), ib);
            const QColor colour = curveColour(k, sweeps.size(), st);
            p.setPen(QPen(colour, 2));
            // White filling for the second sweep keeps its markers distinct from the first's solid
            // ones, beyond the difference in colour.
            p.setBrush(k == 0 ? QBrush(colour) : QBrush(Qt::white));
            // A step saturated at its last point shares its base current with the collector
            // junction: a square says it is off the forward law by nature, not by error.
            if (s.analysis.steps[size_t(st)].active) {
                p.drawEllipse(pt, 4.5, 4.5);
            } else {
                p.drawRect(QRectF(pt.x() - 4, pt.y() - 4, 8, 8));
            }
        }
    }
    p.setFont(plotFont(12));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        // Rows are centred 9 and 29 below the legend's top, so two of them end at 38, within the
        // 45 that the layout gives.
        const double y = legend.top() + 9 + double(k) * 20;
        // Step 3 lends its colour to the sample marker, which stands for the points of every step.
        const QColor colour = curveColour(k, sweeps.size(), 3);
        p.setPen(QPen(colour, 2));
        p.setBrush(k == 0 ? QBrush(colour) : QBrush(Qt::white));
        p.drawEllipse(QPointF(legend.left() + 6, y), 4.5, 4.5);
        p.setPen(QPen(modelColour(k, sweeps.size()), 1.5, k == 0 ? Qt::DashLine : Qt::DotLine));
        p.drawLine(QPointF(legend.left() + 16, y), QPointF(legend.left() + 40, y));
        // The file name is joined on after arg() has run on the literal, so a % sign in it is not
        // taken for a place marker.
        const QString what = sweeps.size() > 1 ? sweepLabel(sweeps, k) + ": " : QString();
        // Eliding in the middle keeps both ends of the row: the file name at the start and NF at
        // the end.
        legendText(p, QRectF(legend.left() + 46, y - 9, legend.width() - 46, 18),
                   what + QStringLiteral("misure (quadrato: saturato); modello adattato, NF %1")
                              .arg(plotNumber(shownNf(sweeps[k].analysis), 3)),
                   Qt::ElideMiddle);
    }
}

// A record's point: filled for "Analisi 1" in its step's colour, a ring for "Analisi 2".
void drawGainMarker(QPainter& p, const QPointF& pt, const GainPoint& g, size_t k, size_t n) {
    // darker(150) divides the brightness by 1.5, so a lone sweep's grey of 90 becomes 60, while
    // darker(100) leaves the second sweep's colour unchanged.
    QColor colour =
        g.sweep == 1 ? curveColour(k, n, g.step) : modelColour(k, n).darker(k == 0 ? 150 : 100);
    // Grey replaces the colour of a point outside the active region, but the filling below still
    // tells which analysis it came from.
    if (!g.active) colour = QColor(190, 190, 190);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(g.sweep == 1 ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawEllipse(pt, 3, 3);
}

void recordLegend(QPainter& p, const QRectF& legend, const QString& text) {
    p.setFont(plotFont(12));
    legendText(p, QRectF(legend.left(), legend.top(), legend.width(), 18), text, Qt::ElideRight);
}

// Puts the model's gain curves down first and the measured markers over them, so that the points
// stay readable where the two meet.
void drawGain(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const std::vector<std::vector<GainPoint>> curves = gainCurves(sweeps);
    const Panel panel = gainPanel(layout, curves);
    bool fitted = false;
    for (const Sweep& s : sweeps) fitted = fitted || shownCard(s.analysis);
    drawAxes(p, panel,
             fitted ? QStringLiteral("hFE in funzione di IC; tratteggio: modello, VCE = 1 V")
                    : QStringLiteral("hFE in funzione di IC"),
             QStringLiteral("IC / mA"), QStringLiteral("hFE"));
    // The fitted model's own gain at VCE = kHfeVce across the measured currents.
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const device::TransistorParams* card = shownCard(sweeps[k].analysis);
        // The range of base currents comes from the record's points. An empty curve leaves blo
        // above bhi and is skipped below, as is one with a single base current.
        double blo = 1e300, bhi = 0;
        for (const GainPoint& g : curves[k]) {
            blo = std::min(blo, g.ibmA);
            bhi = std::max(bhi, g.ibmA);
        }
        if (!card || !(bhi > blo)) continue;
        Polyline line;
        for (int n = 0; n <= 80; ++n) {
            // Constant ratio again: from 0.001 to 0.1 mA, n = 40 gives 0.01 mA.
            const double ib = blo * std::pow(bhi / blo, n / 80.0);
            const device::ModelPoint m = device::modelAtIb(*card, ib, kHfeVce);
            // The negated form also drops a NaN current, which a plain test for too small or too
            // large would let through.
            if (!(m.icmA >= panel.x.lo && m.icmA <= panel.x.hi)) continue;
            // Both currents are in mA, so their quotient is the gain. The axis is scaled to
            // measured gains alone, so a model gain above it is held at the frame's edge.
            line.add(panel.at(m.icmA, std::clamp(m.icmA / ib, panel.y.lo, panel.y.hi)));
        }
        line.draw(p, QPen(modelColour(k, sweeps.size()), 1.5, Qt::DashLine));
    }
    // The rings of "Analisi 2" first, so that they hide no step's dots.
    for (int sweep : {2, 1})
        for (size_t k = 0; k < curves.size(); ++k)
            for (const GainPoint& g : curves[k])
                if (g.sweep == sweep)
                    drawGainMarker(p, panel.at(g.icmA, g.hfe), g, k, sweeps.size());
    recordLegend(
        p, layout.gainLegend,
        QStringLiteral("punti: Analisi 1, colori dei passi; cerchi: Analisi 2; grigio chiaro: "
                       "saturazione"));
}

void drawGummel(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const std::vector<std::vector<GainPoint>> curves = gainCurves(sweeps);
    const Panel panel = gummelPanel(layout, curves);
    drawAxes(p, panel, QStringLiteral("Grafico di Gummel: IC e IB in funzione di VBE"),
             QStringLiteral("VBE / V"), QStringLiteral("IC, IB / mA"));
    for (size_t k = 0; k < curves.size(); ++k) {
        for (const GainPoint& g : curves[k]) {
            // gummelPanel leaves these points out of its scale too, so they could fall outside the
            // frame.
            if (!g.active) continue;
            // A single sweep takes two different hues, those of steps 0 and 3. Of two sweeps, each
            // takes its darkest shade for IC and a lighter one for IB, within its own family.
            const QColor ic = curveColour(k, sweeps.size(), curves.size() > 1 ? kSteps - 1 : 0);
            const QColor ib = curveColour(k, sweeps.size(), curves.size() > 1 ? 2 : 3);
            p.setPen(QPen(ic, 1.5));
            p.setBrush(k == 0 ? QBrush(ic) : QBrush(Qt::NoBrush));
            p.drawEllipse(panel.at(g.vbeV, g.icmA), 2.5, 2.5);
            p.setPen(QPen(ib, 1.5));
            p.setBrush(k == 0 ? QBrush(ib) : QBrush(Qt::NoBrush));
            // The square is centred on the point, reaching 2.5 to each side like the circle's
            // radius.
            const QPointF b = panel.at(g.vbeV, g.ibmA);
            p.drawRect(QRectF(b.x() - 2.5, b.y() - 2.5, 5, 5));
        }
    }
    recordLegend(
        p, layout.gummelLegend,
        QStringLiteral(
            "punti: IC; quadrati: IB; punti in zona attiva diretta di entrambe le analisi"));
}

}  // namespace

void drawPlots(QPainter& p, const std::vector<Sweep>& sweeps, const QLocale& numbers) {
    const QLocale before = exchangePlotNumbers(numbers);
    // Puts the previous locale back on every way out, an exception included. The guard refers to
    // `before`, which is declared first and so outlives it.
    const auto restore = qScopeGuard([&before] { exchangePlotNumbers(before); });
    const PlotLayout l = plotLayout();
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's device may have no background of its own, so the white is part of the drawing.
    p.fillRect(QRectF(0, 0, kPlotWidth, plotHeight(sweeps)), Qt::white);
    drawFamily(p, l, sweeps);
    drawInput(p, l.input, l.inputLegend, false, sweeps);
    drawInput(p, l.inputLog, l.inputLogLegend, true, sweeps);
    // The same test picks the taller canvas in plotHeight, so these two plots are drawn just when
    // there is room for them.
    if (anyRecord(sweeps)) {
        drawGain(p, l, sweeps);
        drawGummel(p, l, sweeps);
    }
}

}  // namespace bjtreport
