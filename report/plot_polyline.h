// A line through points in order where some are left out (not measured, off the plot): the
// line joins the neighbours of a point left out, and starts at the first point given.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

namespace bjtreport {

class Polyline {
public:
    void add(const QPointF& point) {
        if (started_) {
            path_.lineTo(point);
        } else {
            path_.moveTo(point);
            started_ = true;
        }
    }
    // The line with `pen`, unfilled.
    void draw(QPainter& p, const QPen& pen) const {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path_);
    }

private:
    QPainterPath path_;
    bool started_ = false;
};

}  // namespace bjtreport
