#pragma once
// The image control: shows its picture unscaled at its top-left corner. It holds no picture
// until a picture is set or its canvas is first used; that first use gives it a white bitmap
// of the control's size, which then keeps everything drawn on it.

#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/canvas.h"

namespace platform {

class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget* parent = nullptr);

    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& Picture() const { return picture_; }
    void setPicture(const QImage& picture);
    Canvas& canvas();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
    std::unique_ptr<Canvas> canvas_;
};

}  // namespace platform
