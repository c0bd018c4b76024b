#pragma once
// Decodes a baseline JPEG picture with libjpeg.

#include <QByteArray>
#include <QImage>

namespace platform {

// A null image when the data is no JPEG picture libjpeg can read.
QImage decodeJpeg(const QByteArray& data);

}  // namespace platform
