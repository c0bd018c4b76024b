// One part of the report's canvas (a region of what drawPlots draws) fitted to the widget's
// size, redrawn when it is resized; the measured point nearest to the mouse pointer is marked
// and its values given to the readout.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <vector>

#include "report/plots.h"
#include "report/sweep.h"
#include "reportwin/plot_readout.h"

namespace reportwin {

class PlotView : public QWidget {
    Q_OBJECT
public:
    // `region` is in canvas pixels, e.g. the output family's frame with its scales and legend.
    PlotView(const QRectF& region, QWidget* parent = nullptr);

    // The sweeps to draw; they must stay alive and unchanged until the next call.
    void setSweeps(const std::vector<bjtreport::Sweep>* sweeps);

    // Where a widget position falls on the canvas, and back.
    QPointF toCanvas(QPointF widgetPos) const;
    QPointF toWidget(QPointF canvasPos) const;

    // The readout at a widget position, as the pointer there shows it.
    Readout readoutAt(QPointF widgetPos) const;
    const Readout& readout() const { return readout_; }

signals:
    void readoutChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    double scale() const;
    QPointF offset() const;
    void showReadout(const Readout& r);

    QRectF region_;
    const std::vector<bjtreport::Sweep>* sweeps_ = nullptr;
    bjtreport::PlotPanels panels_;
    QPixmap cache_;  // the plots at the widget's size, drawn once per size and data
    Readout readout_;
};

}  // namespace reportwin
