/*
 * Shows one region of the report's canvas, scaled equally in both directions and centred in the
 * widget. The plots are drawn into a pixmap that is kept until the size or the data change, and
 * the ring around the point read is painted over it, so moving the mouse does not draw the plots
 * again. Mouse positions go to the canvas through toCanvas, and the point found comes back through
 * toWidget.
 */
#include "reportwin/plot_view.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace reportwin {
namespace {
// How far from a point, in widget pixels, the pointer still reads it.
constexpr double kReachPixels = 40;
}  // namespace

PlotView::PlotView(const QRectF& region, QWidget* parent) : QWidget(parent), region_(region) {
    // Without tracking, Qt sends move events just while a button is held.
    setMouseTracking(true);
    setMinimumSize(240, 160);
    // Tells Qt not to clear the background; the white fill of the pixmap covers the whole widget
    // instead.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotView::setSweeps(const std::vector<bjtreport::Sweep>* sweeps) {
    // An empty list counts as none, so the other methods need to test just the pointer.
    sweeps_ = sweeps && !sweeps->empty() ? sweeps : nullptr;
    panels_ = sweeps_ ? bjtreport::plotPanels(*sweeps_) : bjtreport::PlotPanels{};
    cache_ = QPixmap();
    showReadout({});
    update();
}

double PlotView::scale() const {
    // The smaller ratio lets the whole region fit: 600 x 400 in a 900 x 500 widget gives min(1.5,
    // 1.25) = 1.25, and offset() then leaves 75 pixels at each side.
    return std::min(width() / region_.width(), height() / region_.height());
}

QPointF PlotView::offset() const {
    const double s = scale();
    return {(width() - region_.width() * s) / 2, (height() - region_.height() * s) / 2};
}

QPointF PlotView::toCanvas(QPointF widgetPos) const {
    return (widgetPos - offset()) / scale() + region_.topLeft();
}

QPointF PlotView::toWidget(QPointF canvasPos) const {
    return (canvasPos - region_.topLeft()) * scale() + offset();
}

Readout PlotView::readoutAt(QPointF widgetPos) const {
    if (!sweeps_) return {};
    // The reach is fixed in widget pixels, so it is divided by the scale: at 0.5 it becomes 80
    // canvas pixels.
    return nearestPoint(*sweeps_, panels_, toCanvas(widgetPos), kReachPixels / scale());
}

void PlotView::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // Compared in device pixels, so a move to a screen with another pixel ratio also redraws: 400
    // x 300 at 1.5 needs 600 x 450.
    if (cache_.size() != size() * dpr) {
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::white);
        if (sweeps_) {
            QPainter p(&cache_);
            const QPointF o = offset();
            p.translate(o);
            p.scale(scale(), scale());
            // Applied first to what is drawn, which makes the three steps the same mapping as
            // toWidget; the ring would miss its point otherwise.
            p.translate(-region_.topLeft());
            p.setClipRect(region_);
            // On screen the numbers take the user's decimal separator; the files keep '.'.
            bjtreport::drawPlots(p, *sweeps_, QLocale());
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
    if (readout_.found) {
        const QPointF at = toWidget(readout_.at);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, 7, 7);
    }
}

void PlotView::resizeEvent(QResizeEvent* e) {
    cache_ = QPixmap();
    QWidget::resizeEvent(e);
}

void PlotView::mouseMoveEvent(QMouseEvent* e) {
    showReadout(readoutAt(e->position()));
    QWidget::mouseMoveEvent(e);
}

void PlotView::leaveEvent(QEvent* e) {
    showReadout({});
    QWidget::leaveEvent(e);
}

void PlotView::showReadout(const Readout& r) {
    if (r.found == readout_.found && r.at == readout_.at) return;
    readout_ = r;
    update();
    emit readoutChanged(r.text);
}

}  // namespace reportwin
