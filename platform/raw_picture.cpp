/*
 * Copies a picture's pixels into a flat byte array and back. Writing converts to 32-bit pixels
 * first, then puts the rows behind an eight-byte header without gaps; reading checks the sides and
 * the total length before it makes an image, so the row copies stay inside both buffers.
 */
#include "platform/raw_picture.h"

#include <QtEndian>
#include <cstring>

namespace platform {
namespace {

constexpr qsizetype kHeaderSize = 8;
// Well above any picture of the windows, so that a bad header cannot ask for gigabytes.
constexpr quint32 kLargestSide = 16384;

}  // namespace

QByteArray rawPicture(const QImage& picture) {
    if (picture.isNull()) return QByteArray();
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const qsizetype row = qsizetype(pixels.width()) * 4;
    QByteArray data(kHeaderSize + row * pixels.height(), Qt::Uninitialized);
    qToLittleEndian(quint32(pixels.width()), data.data());
    qToLittleEndian(quint32(pixels.height()), data.data() + 4);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(data.data() + kHeaderSize + row * y, pixels.constScanLine(y), size_t(row));
    return data;
}

QImage readRawPicture(const QByteArray& data) {
    if (data.size() < kHeaderSize) return QImage();
    const quint32 width = qFromLittleEndian<quint32>(data.constData());
    const quint32 height = qFromLittleEndian<quint32>(data.constData() + 4);
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return QImage();
    const qsizetype row = qsizetype(width) * 4;
    // The length must match exactly: a picture 2 wide and 3 high takes 8 + 8 * 3 = 32 bytes, so 31
    // or 33 give a null image.
    if (data.size() != kHeaderSize + row * qsizetype(height)) return QImage();
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    if (picture.isNull()) return QImage();
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), data.constData() + kHeaderSize + row * y, size_t(row));
    return picture;
}

}  // namespace platform
