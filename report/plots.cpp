#include "report/plots.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainterPath>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <utility>

#include "report/gain_curve.h"
#include "report/output_file.h"
#include "report/short_names.h"

namespace bjtreport {
namespace {

double niceStep(double span, int wanted) {
    const double raw = span / wanted;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * mag) return m * mag;
    return 10.0 * mag;
}

// A linear axis from a nice value at or below lo to one at or above hi.
Axis linearAxis(double lo, double hi, int wanted) {
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    Axis a;
    const double step = niceStep(hi - lo, wanted);
    // A value on a tick may sit on the frame: that is inside the plot.
    a.lo = std::floor(lo / step + 1e-9) * step;
    a.hi = std::ceil(hi / step - 1e-9) * step;
    for (int k = 0; a.lo + k * step <= a.hi + step * 1e-6; ++k) a.ticks.push_back(a.lo + k * step);
    a.decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    return a;
}

// Whole decades around [lo, hi] (both positive).
Axis logAxis(double lo, double hi) {
    Axis a;
    a.log = true;
    if (!(lo > 0)) lo = 1e-3;
    if (!(hi > lo)) hi = lo * 10;
    const int d0 = int(std::floor(std::log10(lo) + 1e-9));
    int d1 = int(std::ceil(std::log10(hi) - 1e-9));
    if (d1 <= d0) d1 = d0 + 1;
    a.lo = std::pow(10.0, d0);
    a.hi = std::pow(10.0, d1);
    for (int d = d0; d <= d1; ++d) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, d);
            if (v <= a.hi * 1.0001) a.ticks.push_back(v);
        }
    }
    a.decimals = std::max(0, -d0);
    return a;
}

QFont font(int pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The numbers of the drawing under way, in its locale's decimal separator ('.' for files).
thread_local QLocale drawingLocale = QLocale::c();

QString number(double v, int decimals) {
    return QString::number(v, 'f', decimals)
        .replace(QLatin1Char('.'), drawingLocale.decimalPoint());
}

QString tickText(const Axis& a, double v) {
    if (a.log) {
        const int decimals = std::max(0, int(std::ceil(-std::log10(v) - 1e-9)));
        return number(v, decimals);
    }
    return number(v, a.decimals);
}

void drawAxes(QPainter& p, const Panel& panel, const QString& title, const QString& xLabel,
              const QString& yLabel) {
    const QRectF& f = panel.frame;
    p.setFont(font(13));
    for (double t : panel.x.ticks) {
        const double px = panel.at(t, panel.y.lo).x();
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(px, f.top()), QPointF(px, f.bottom()));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(px, f.bottom()), QPointF(px, f.bottom() + 5));
        p.drawText(QRectF(px - 40, f.bottom() + 6, 80, 18), Qt::AlignHCenter | Qt::AlignTop,
                   tickText(panel.x, t));
    }
    for (double t : panel.y.ticks) {
        const double py = panel.at(panel.x.lo, t).y();
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(f.left(), py), QPointF(f.right(), py));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(f.left() - 5, py), QPointF(f.left(), py));
        p.drawText(QRectF(f.left() - 66, py - 9, 58, 18), Qt::AlignRight | Qt::AlignVCenter,
                   tickText(panel.y, t));
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(f);
    p.setFont(font(14));
    p.drawText(QRectF(f.left(), f.bottom() + 26, f.width(), 20), Qt::AlignHCenter, xLabel);
    p.save();
    p.translate(f.left() - 72, f.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-f.height() / 2, -18, f.height(), 20), Qt::AlignHCenter, yLabel);
    p.restore();
    p.setFont(font(15, true));
    p.drawText(QRectF(f.left(), f.top() - 26, f.width(), 22), Qt::AlignLeft | Qt::AlignBottom,
               title);
}

Qt::PenStyle sweepStyle(size_t sweep) { return sweep == 0 ? Qt::SolidLine : Qt::DashLine; }

// The legend's name of sweep k: its file name, with the folders that tell two alike apart.
QString sweepLabel(const std::vector<Sweep>& sweeps, size_t k) {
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

// The fitted model's line: grey beside one sweep's coloured points, a sweep's darkest colour
// where two are compared.
QColor modelColour(size_t sweep, size_t sweeps) {
    return sweeps > 1 ? curveColour(sweep, sweeps, kSteps - 1) : QColor(90, 90, 90);
}

Panel familyPanel(const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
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

void drawFamily(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const Panel panel = familyPanel(layout, sweeps);
    QString title = QStringLiteral("Caratteristiche di uscita: IC(VCE) per passo di base");
    for (const Sweep& s : sweeps)
        if (s.analysis.gummelPoon.ok()) {
            title += QStringLiteral("; tratteggio: il modello adattato");
            break;
        }
    drawAxes(p, panel, title, QStringLiteral("VCE / V"), QStringLiteral("IC / mA"));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const Sweep& s = sweeps[k];
        for (int st = 0; st < kSteps; ++st) {
            QPainterPath path;
            bool started = false;
            for (int j = 0; j < kPoints; ++j) {
                // A record of an abandoned sweep lacks its last points.
                if (!std::isfinite(s.table.vce(st, j)) || !std::isfinite(s.table.ic(st, j)))
                    continue;
                const QPointF pt = panel.at(s.table.vce(st, j), s.table.ic(st, j));
                if (!started) {
                    started = true;
                    path.moveTo(pt);
                } else {
                    path.lineTo(pt);
                }
            }
            p.setPen(QPen(curveColour(k, sweeps.size(), st), 2, sweepStyle(k)));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    // The fitted model over the flat region, at each step's measured IB: where it leaves the
    // measured curve the model does not hold (heating shows as the curve rising above it).
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const GummelPoonFit& f = sweeps[k].analysis.gummelPoon;
        if (!f.ok()) continue;
        for (int st = 0; st < kSteps; ++st) {
            const double ib = sweeps[k].table.ib(st);
            double top = 0;
            for (int j = 0; j < kPoints; ++j)
                if (std::isfinite(sweeps[k].table.vce(st, j)))
                    top = std::max(top, sweeps[k].table.vce(st, j));
            if (!(ib > 0) || top <= kFlatFromVce) continue;
            QPainterPath path;
            for (int n = 0; n <= 40; ++n) {
                const double vce = kFlatFromVce + (top - kFlatFromVce) * n / 40.0;
                const QPointF pt = panel.at(vce, modelAtIb(f.card, ib, vce).icmA);
                if (n == 0) {
                    path.moveTo(pt);
                } else {
                    path.lineTo(pt);
                }
            }
            p.setPen(QPen(modelColour(k, sweeps.size()), 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    // Legend: one line per step with its measured base current; compared, one such block per
    // sweep in its colours under its file's name.
    const QRectF& L = layout.familyLegend;
    p.setFont(font(13));
    p.setPen(QPen(Qt::black, 1));
    p.drawText(QRectF(L.left(), L.top(), L.width(), 18), Qt::AlignLeft,
               QStringLiteral("passo di base: IB"));
    const double rowHeight = sweeps.size() > 1 ? 18 : 22;
    double y = L.top() + 30;
    for (size_t k = 0; k < sweeps.size(); ++k) {
        if (sweeps.size() > 1) {
            p.setPen(QPen(curveColour(k, sweeps.size(), kSteps - 1), 2, sweepStyle(k)));
            p.drawLine(QPointF(L.left(), y), QPointF(L.left() + 26, y));
            p.setFont(font(13, true));
            legendText(p, QRectF(L.left() + 32, y - 9, L.width() - 32, 18), sweepLabel(sweeps, k));
            p.setFont(font(13));
            y += 22;
        }
        for (int st = 0; st < kSteps; ++st) {
            p.setPen(QPen(curveColour(k, sweeps.size(), st), 3, sweepStyle(k)));
            p.drawLine(QPointF(L.left(), y), QPointF(L.left() + 26, y));
            legendText(
                p, QRectF(L.left() + 32, y - 9, L.width() - 32, 18),
                QStringLiteral("%1: %2 µA").arg(st).arg(number(sweeps[k].table.ib(st) * 1e3, 2)));
            y += rowHeight;
        }
        y += 10;
    }
}

Panel inputPanel(const QRectF& frame, bool logScale, const std::vector<Sweep>& sweeps) {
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
    return Panel{
        frame, linearAxis(vlo - 0.005, vhi + 0.005, 5),
        logScale ? logAxis(ilo, ihi * 1.05) : linearAxis(std::min(0.0, ilo), ihi * 1.03, 6)};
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
        const ModelFit& m = s.analysis.model;
        if (m.valid()) {
            QPainterPath path;
            bool started = false;
            const double a = logScale ? panel.y.lo : std::max(panel.y.hi * 1e-3, 1e-6);
            for (int n = 0; n <= 200; ++n) {
                const double ib = a * std::pow(panel.y.hi / a, n / 200.0);
                const GummelPoonFit& f = s.analysis.gummelPoon;
                const double vbe =
                    f.ok() ? modelAtIb(f.card, ib * 1e-3, kHfeVce).vbeV : modelVbe(m, ib * 1e-3);
                if (vbe < panel.x.lo || vbe > panel.x.hi) continue;
                const QPointF pt = panel.at(vbe, ib);
                if (!started) {
                    path.moveTo(pt);
                    started = true;
                } else {
                    path.lineTo(pt);
                }
            }
            p.setPen(QPen(modelColour(k, sweeps.size()), 1.5, k == 0 ? Qt::DashLine : Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        for (int st = 0; st < kSteps; ++st) {
            const double ib = s.table.ib(st) * 1e3;
            if ((logScale && !(ib > 0)) || !std::isfinite(ib) || !std::isfinite(s.table.vbe(st)))
                continue;
            const QPointF pt = panel.at(s.table.vbe(st), ib);
            const QColor colour = curveColour(k, sweeps.size(), st);
            p.setPen(QPen(colour, 2));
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
    p.setFont(font(12));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const double y = legend.top() + 9 + double(k) * 20;
        const QColor colour = curveColour(k, sweeps.size(), 3);
        p.setPen(QPen(colour, 2));
        p.setBrush(k == 0 ? QBrush(colour) : QBrush(Qt::white));
        p.drawEllipse(QPointF(legend.left() + 6, y), 4.5, 4.5);
        p.setPen(QPen(modelColour(k, sweeps.size()), 1.5, k == 0 ? Qt::DashLine : Qt::DotLine));
        p.drawLine(QPointF(legend.left() + 16, y), QPointF(legend.left() + 40, y));
        const QString what = sweeps.size() > 1 ? sweepLabel(sweeps, k) + ": " : QString();
        legendText(p, QRectF(legend.left() + 46, y - 9, legend.width() - 46, 18),
                   what + QStringLiteral("misure (quadrato: saturato); modello adattato, NF %1")
                              .arg(number(sweeps[k].analysis.gummelPoon.ok()
                                              ? sweeps[k].analysis.gummelPoon.card.nf
                                              : sweeps[k].analysis.model.nf,
                                          3)),
                   Qt::ElideMiddle);
    }
}

// A record's point: filled for "Analisi 1" in its step's colour, a ring for "Analisi 2".
void drawGainMarker(QPainter& p, const QPointF& pt, const GainPoint& g, size_t k, size_t n) {
    QColor colour =
        g.sweep == 1 ? curveColour(k, n, g.step) : modelColour(k, n).darker(k == 0 ? 150 : 100);
    if (!g.active) colour = QColor(190, 190, 190);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(g.sweep == 1 ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawEllipse(pt, 3, 3);
}

void recordLegend(QPainter& p, const QRectF& legend, const QString& text) {
    p.setFont(font(12));
    legendText(p, QRectF(legend.left(), legend.top(), legend.width(), 18), text, Qt::ElideRight);
}

std::vector<std::vector<GainPoint>> gainCurves(const std::vector<Sweep>& sweeps) {
    std::vector<std::vector<GainPoint>> curves;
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
    if (!(ihi > 0)) {
        ilo = 0.1;
        ihi = 10;
        hhi = 100;
    }
    return Panel{layout.gain, logAxis(ilo, ihi), linearAxis(0, hhi * 1.05, 6)};
}

void drawGain(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const std::vector<std::vector<GainPoint>> curves = gainCurves(sweeps);
    const Panel panel = gainPanel(layout, curves);
    bool fitted = false;
    for (const Sweep& s : sweeps) fitted = fitted || s.analysis.gummelPoon.ok();
    drawAxes(p, panel,
             fitted ? QStringLiteral("hFE in funzione di IC; tratteggio: modello, VCE = 1 V")
                    : QStringLiteral("hFE in funzione di IC"),
             QStringLiteral("IC / mA"), QStringLiteral("hFE"));
    // The fitted model's own gain at VCE = kHfeVce across the measured currents.
    for (size_t k = 0; k < sweeps.size(); ++k) {
        const GummelPoonFit& f = sweeps[k].analysis.gummelPoon;
        double blo = 1e300, bhi = 0;
        for (const GainPoint& g : curves[k]) {
            blo = std::min(blo, g.ibmA);
            bhi = std::max(bhi, g.ibmA);
        }
        if (!f.ok() || !(bhi > blo)) continue;
        QPainterPath path;
        bool started = false;
        for (int n = 0; n <= 80; ++n) {
            const double ib = blo * std::pow(bhi / blo, n / 80.0);
            const ModelPoint m = modelAtIb(f.card, ib, kHfeVce);
            if (!(m.icmA >= panel.x.lo && m.icmA <= panel.x.hi)) continue;
            const QPointF pt = panel.at(m.icmA, std::clamp(m.icmA / ib, panel.y.lo, panel.y.hi));
            if (!started) {
                path.moveTo(pt);
                started = true;
            } else {
                path.lineTo(pt);
            }
        }
        p.setPen(QPen(modelColour(k, sweeps.size()), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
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

Panel gummelPanel(const PlotLayout& layout, const std::vector<std::vector<GainPoint>>& curves) {
    double vlo = 1e300, vhi = -1e300, ilo = 1e300, ihi = 0;
    for (const std::vector<GainPoint>& curve : curves) {
        for (const GainPoint& g : curve) {
            if (!g.active) continue;
            vlo = std::min(vlo, g.vbeV);
            vhi = std::max(vhi, g.vbeV);
            ilo = std::min(ilo, g.ibmA);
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

void drawGummel(QPainter& p, const PlotLayout& layout, const std::vector<Sweep>& sweeps) {
    const std::vector<std::vector<GainPoint>> curves = gainCurves(sweeps);
    const Panel panel = gummelPanel(layout, curves);
    drawAxes(p, panel, QStringLiteral("Grafico di Gummel: IC e IB in funzione di VBE"),
             QStringLiteral("VBE / V"), QStringLiteral("IC, IB / mA"));
    for (size_t k = 0; k < curves.size(); ++k) {
        for (const GainPoint& g : curves[k]) {
            if (!g.active) continue;
            const QColor ic = curveColour(k, sweeps.size(), curves.size() > 1 ? kSteps - 1 : 0);
            const QColor ib = curveColour(k, sweeps.size(), curves.size() > 1 ? 2 : 3);
            p.setPen(QPen(ic, 1.5));
            p.setBrush(k == 0 ? QBrush(ic) : QBrush(Qt::NoBrush));
            p.drawEllipse(panel.at(g.vbeV, g.icmA), 2.5, 2.5);
            p.setPen(QPen(ib, 1.5));
            p.setBrush(k == 0 ? QBrush(ib) : QBrush(Qt::NoBrush));
            const QPointF b = panel.at(g.vbeV, g.ibmA);
            p.drawRect(QRectF(b.x() - 2.5, b.y() - 2.5, 5, 5));
        }
    }
    recordLegend(
        p, layout.gummelLegend,
        QStringLiteral(
            "punti: IC; quadrati: IB; punti in zona attiva diretta di entrambe le analisi"));
}

bool anyRecord(const std::vector<Sweep>& sweeps) {
    for (const Sweep& s : sweeps)
        if (s.record) return true;
    return false;
}

}  // namespace

int plotHeight(const std::vector<Sweep>& sweeps) {
    return anyRecord(sweeps) ? kPlotHeightWithRecord : kPlotHeight;
}

PlotLayout plotLayout() {
    PlotLayout l;
    l.family = QRectF(90, 50, 880, 470);
    l.familyLegend = QRectF(995, 50, 200, 30 + 2 * (22 + kSteps * 18 + 10));  // two sweeps
    l.input = QRectF(90, 610, 450, 290);
    l.inputLog = QRectF(690, 610, 450, 290);
    l.inputLegend = QRectF(90, 950, 500, 45);
    l.inputLogLegend = QRectF(690, 950, 500, 45);
    l.gain = QRectF(90, 1040, 450, 290);
    l.gummel = QRectF(690, 1040, 450, 290);
    l.gainLegend = QRectF(90, 1380, 500, 18);
    l.gummelLegend = QRectF(690, 1380, 500, 18);
    return l;
}

QColor stepColour(int step) {
    // Eight hues far enough apart to tell the curves apart, dark enough on white.
    static const QColor colours[kSteps] = {{31, 119, 180},  {255, 127, 14},  {44, 160, 44},
                                           {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
                                           {227, 119, 194}, {23, 190, 207}};
    return colours[std::clamp(step, 0, kSteps - 1)];
}

QColor curveColour(size_t sweep, size_t sweeps, int step) {
    if (sweeps < 2) return stepColour(step);
    // Blues and oranges: two families that stay apart for the colour-blind too, each from a
    // light shade at the lowest base step to a dark one at the highest, as the curves stack.
    static const QColor light[2] = {{107, 174, 214}, {253, 141, 60}};
    static const QColor dark[2] = {{8, 48, 107}, {127, 39, 4}};
    const size_t k = std::min<size_t>(sweep, 1);
    const double t = std::clamp(step, 0, kSteps - 1) / double(kSteps - 1);
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(light[k].red(), dark[k].red()), mix(light[k].green(), dark[k].green()),
                  mix(light[k].blue(), dark[k].blue()));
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

void drawPlots(QPainter& p, const std::vector<Sweep>& sweeps, const QLocale& numbers) {
    const QLocale before = std::exchange(drawingLocale, numbers);
    const auto restore = qScopeGuard([&before] { drawingLocale = before; });
    const PlotLayout l = plotLayout();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, kPlotWidth, plotHeight(sweeps)), Qt::white);
    drawFamily(p, l, sweeps);
    drawInput(p, l.input, l.inputLegend, false, sweeps);
    drawInput(p, l.inputLog, l.inputLogLegend, true, sweeps);
    if (anyRecord(sweeps)) {
        drawGain(p, l, sweeps);
        drawGummel(p, l, sweeps);
    }
}

namespace {

QString plotFormat(const QString& path) {
    return isStandardOutput(path) ? QStringLiteral("svg") : QFileInfo(path).suffix().toLower();
}

// The plots in `format` ("svg", "png" or "pdf"); empty if the painter could not start.
QByteArray renderPlots(const std::vector<Sweep>& sweeps, const QString& format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const int height = plotHeight(sweeps);
    if (format == QLatin1String("png")) {
        QImage image(kPlotWidth, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            drawPlots(p, sweeps);
        }
        if (!image.save(&buffer, "PNG")) return QByteArray();
    } else if (format == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(kPlotWidth, height));
        svg.setViewBox(QRect(0, 0, kPlotWidth, height));
        svg.setTitle(QStringLiteral("Caratteristiche del BJT"));
        QPainter p;
        if (!p.begin(&svg)) return QByteArray();
        drawPlots(p, sweeps);
        p.end();
    } else {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(kPlotWidth, height), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p;
        if (!p.begin(&pdf)) return QByteArray();
        drawPlots(p, sweeps);
        p.end();
    }
    return buffer.data();
}

}  // namespace

bool plotFormatKnown(const QString& path) {
    const QString ext = plotFormat(path);
    return ext == QLatin1String("svg") || ext == QLatin1String("png") ||
           ext == QLatin1String("pdf");
}

bool drawPlotFile(const std::vector<Sweep>& sweeps, const QString& path, QByteArray* bytes,
                  QString* error) {
    if (!plotFormatKnown(path)) {
        *error = QStringLiteral("%1: the plot's extension must be .svg, .png or .pdf").arg(path);
        return false;
    }
    const QString format = plotFormat(path);
    *bytes = renderPlots(sweeps, format);
    if (bytes->isEmpty()) {
        *error = QStringLiteral("%1: the %2 could not be drawn").arg(path, format.toUpper());
        return false;
    }
    return true;
}

bool writePlots(const std::vector<Sweep>& sweeps, const QString& path, QString* error) {
    QByteArray bytes;
    return drawPlotFile(sweeps, path, &bytes, error) && writeOutput(path, bytes, error);
}

}  // namespace bjtreport
