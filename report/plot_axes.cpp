/*
 * Turns data ranges into axes with round ticks and paints a panel's grid, numbers, frame and
 * labels from them. linearAxis() and logAxis() widen a range outwards to whole steps or decades,
 * and drawAxes() places each tick through the panel's own mapping. Tick text takes its decimal
 * separator from a locale kept per thread, which a caller swaps in before drawing and puts back
 * afterwards.
 */
#include "report/plot_axes.h"

#include <algorithm>
#include <utility>

namespace bjtreport {
namespace {

// Needs a span above zero for the logarithm. A span of 7 with 5 steps wanted gives raw 1.4 and mag
// 1, so the step is 2.
double niceStep(double span, int wanted) {
    const double raw = span / wanted;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * mag) return m * mag;
    return 10.0 * mag;
}

// The numbers of the drawing under way, in its locale's decimal separator ('.' for files).
thread_local QLocale drawingLocale = QLocale::c();

QString tickText(const Axis& a, double v) {
    if (a.log) {
        // A tick of 0.05 gets two decimals and 100 none; the 1e-9 keeps rounding from adding a
        // digit at exact powers of ten.
        const int decimals = std::max(0, int(std::ceil(-std::log10(v) - 1e-9)));
        return plotNumber(v, decimals);
    }
    return plotNumber(v, a.decimals);
}

}  // namespace

Axis linearAxis(double lo, double hi, int wanted) {
    // Equal ends would leave no span to divide: 3 to 3 becomes 2.5 to 3.5.
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    Axis a;
    const double step = niceStep(hi - lo, wanted);
    // A value on a tick may sit on the frame: that is inside the plot.
    a.lo = std::floor(lo / step + 1e-9) * step;
    a.hi = std::ceil(hi / step - 1e-9) * step;
    // Each tick is multiplied out from a.lo, so rounding errors do not add up; the slack keeps the
    // last one.
    for (int k = 0; a.lo + k * step <= a.hi + step * 1e-6; ++k) a.ticks.push_back(a.lo + k * step);
    a.decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    return a;
}

Axis logAxis(double lo, double hi) {
    Axis a;
    a.log = true;
    // A logarithm needs positive ends, and the axis at least one decade.
    if (!(lo > 0)) lo = 1e-3;
    if (!(hi > lo)) hi = lo * 10;
    const int d0 = int(std::floor(std::log10(lo) + 1e-9));
    int d1 = int(std::ceil(std::log10(hi) - 1e-9));
    if (d1 <= d0) d1 = d0 + 1;
    a.lo = std::pow(10.0, d0);
    a.hi = std::pow(10.0, d1);
    for (int d = d0; d <= d1; ++d) {
        // For 0.03 to 4 the axis runs from 0.01 to 10, and the check drops 20 and 50 from the last
        // decade.
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, d);
            if (v <= a.hi * 1.0001) a.ticks.push_back(v);
        }
    }
    a.decimals = std::max(0, -d0);
    return a;
}

QFont plotFont(int pixels, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLocale exchangePlotNumbers(const QLocale& numbers) {
    return std::exchange(drawingLocale, numbers);
}

QString plotNumber(double v, int decimals) {
    return QString::number(v, 'f', decimals)
        .replace(QLatin1Char('.'), drawingLocale.decimalPoint());
}

void drawAxes(QPainter& p, const Panel& panel, const QString& title, const QString& xLabel,
              const QString& yLabel) {
    const QRectF& f = panel.frame;
    p.setFont(plotFont(13));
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
    // Drawn after the grid so that the frame covers the grey lines on its edges, and without a
    // brush so that it does not fill over them.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(f);
    p.setFont(plotFont(14));
    p.drawText(QRectF(f.left(), f.bottom() + 26, f.width(), 20), Qt::AlignHCenter, xLabel);
    // The turned coordinates make the label read upwards; without the restore the title would be
    // turned too.
    p.save();
    p.translate(f.left() - 72, f.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-f.height() / 2, -18, f.height(), 20), Qt::AlignHCenter, yLabel);
    p.restore();
    p.setFont(plotFont(15, true));
    p.drawText(QRectF(f.left(), f.top() - 26, f.width(), 22), Qt::AlignLeft | Qt::AlignBottom,
               title);
}

}  // namespace bjtreport
