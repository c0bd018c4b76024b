/*
 * Paints a held picture and hands out a Canvas that draws into it. Both share picture_: the canvas
 * keeps a pointer to it and calls update() through its callback, so that paintEvent shows what was
 * drawn.
 */
#include "platform/image_canvas.h"

#include <QPainter>

namespace platform {

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {}

void ImageCanvas::setPicture(const QImage& picture) {
    picture_ = picture.convertToFormat(QImage::Format_RGB32);
    // The old canvas was made for the previous picture. The next canvas() call builds a new one,
    // so a reference obtained earlier must not be used after this.
    canvas_.reset();
    update();
}

Canvas& ImageCanvas::canvas() {
    if (!canvas_) {
        if (picture_.isNull()) {
            picture_ = QImage(width(), height(), QImage::Format_RGB32);
            picture_.fill(Qt::white);
        }
        canvas_ = std::make_unique<Canvas>(&picture_, [this] { update(); });
        canvas_->setFont(font());
    }
    return *canvas_;
}

void ImageCanvas::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

}  // namespace platform
