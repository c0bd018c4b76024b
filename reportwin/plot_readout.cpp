/*
 * Finds the measured point closest to a canvas position and words its values for the user.
 * nearestPoint walks the panels whose frame lies near the position and offers their points to a
 * single Nearest, which keeps the closest one so far. Distances are taken after Panel::at has
 * turned the values into canvas coordinates, so volts and milliamperes never mix in them. The text
 * comes from a callback that runs just when a candidate wins.
 */
#include "reportwin/plot_readout.h"

#include <QLocale>
#include <cmath>
#include <functional>

#include "report/gain_curve.h"
#include "report/short_names.h"

namespace reportwin {
namespace {

using bjtreport::Panel;
using bjtreport::Sweep;

// Keeps the candidate nearest to the pointer.
struct Nearest {
    QPointF pointer;
    // Starts at the caller's reach and shrinks with each candidate kept, so one number serves as
    // both the limit and the record to beat.
    double best;
    Readout readout;

    // Drops values that have no place on the panel: NaN or infinity, and zero or below on a
    // logarithmic axis.
    void offer(const Panel& panel, double x, double y, const std::function<QString()>& text) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if ((panel.x.log && !(x > 0)) || (panel.y.log && !(y > 0))) return;
        const QPointF at = panel.at(x, y);
        const double d = std::hypot(at.x() - pointer.x(), at.y() - pointer.y());
        // A tie goes to the later candidate, and a point exactly at the reach still counts.
        if (d > best) return;
        best = d;
        readout = {true, at, text()};
    }
};

// Empty for a single sweep, where a name would tell nothing. The names are shortened together, so
// the whole list is built even though one entry is returned.
QString sweepTag(const std::vector<Sweep>& sweeps, size_t k) {
    if (sweeps.size() < 2) return QString();
    QStringList files;
    for (const Sweep& s : sweeps) files << s.fileName;
    return QStringLiteral(", ") + bjtreport::shortNames(files).value(qsizetype(k));
}

// In the user's decimal separator, as the window's other numbers.
QString v(double value, int decimals) {
    return QString::number(value, 'f', decimals)
        .replace(QLatin1Char('.'), QLocale().decimalPoint());
}

}  // namespace

Readout nearestPoint(const std::vector<Sweep>& sweeps, const bjtreport::PlotPanels& panels,
                     QPointF canvasPos, double reach) {
    Nearest n{canvasPos, reach, {}};
    // The frame widened by the reach on every side. Two neighbouring panels can both hold the
    // position; their points then compete through the same Nearest.
    const auto holds = [&](const Panel& p) {
        return p.frame.adjusted(-reach, -reach, reach, reach).contains(canvasPos);
    };
    if (holds(panels.family)) {
        for (size_t k = 0; k < sweeps.size(); ++k)
            for (int st = 0; st < bjtreport::kSteps; ++st)
                for (int j = 0; j < bjtreport::kPoints; ++j) {
                    const double vce = sweeps[k].table.vce(st, j), ic = sweeps[k].table.ic(st, j);
                    n.offer(panels.family, vce, ic, [&] {
                        return QStringLiteral("VCE %1 V, IC %2 mA (passo %3%4)")
                            .arg(v(vce, 3), v(ic, 3))
                            .arg(st)
                            .arg(sweepTag(sweeps, k));
                    });
                }
    }
    for (const Panel* p : {&panels.input, &panels.inputLog}) {
        if (!holds(*p)) continue;
        for (size_t k = 0; k < sweeps.size(); ++k)
            for (int st = 0; st < bjtreport::kSteps; ++st) {
                // The table's IB times 1000 gives the microamperes of the label: 0.02 becomes 20
                // µA.
                const double vbe = sweeps[k].table.vbe(st), ib = sweeps[k].table.ib(st) * 1e3;
                n.offer(*p, vbe, ib, [&] {
                    return QStringLiteral("VBE %1 V, IB %2 µA (passo %3%4)")
                        .arg(v(vbe, 4), v(ib, 2))
                        .arg(st)
                        .arg(sweepTag(sweeps, k));
                });
            }
    }
    if (panels.record && (holds(panels.gain) || holds(panels.gummel))) {
        for (size_t k = 0; k < sweeps.size(); ++k) {
            if (!sweeps[k].record) continue;
            for (const bjtreport::GainPoint& g : bjtreport::gainCurve(*sweeps[k].record)) {
                const QString where = QStringLiteral("Analisi %1, punto %2%3")
                                          .arg(g.sweep)
                                          .arg(g.point)
                                          .arg(sweepTag(sweeps, k));
                if (holds(panels.gain)) {
                    n.offer(panels.gain, g.icmA, g.hfe, [&] {
                        return QStringLiteral("IC %1 mA, hFE %2 (%3)")
                            .arg(v(g.icmA, 3), v(g.hfe, 1), where);
                    });
                }
                // Points not marked active are left out here, though the gain panel above takes
                // them.
                if (holds(panels.gummel) && g.active) {
                    const auto text = [&] {
                        return QStringLiteral("VBE %1 V, IC %2 mA, IB %3 µA (%4)")
                            .arg(v(g.vbeV, 4), v(g.icmA, 3), v(g.ibmA * 1e3, 2), where);
                    };
                    // One measured point has two marks at the same VBE, IC and IB. Either one
                    // brings up the same text with all three values.
                    n.offer(panels.gummel, g.vbeV, g.icmA, text);
                    n.offer(panels.gummel, g.vbeV, g.ibmA, text);
                }
            }
        }
    }
    return n.readout;
}

}  // namespace reportwin
