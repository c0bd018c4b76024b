#pragma once
// A picture kept as its pixels, to be shown without decoding: a header of two 32-bit
// little-endian numbers (width, height), then the rows of 32-bit 0xffRRGGBB pixels
// (QImage::Format_RGB32, this machine's byte order), top row first. The build turns the
// schematic's JPEG into this form with the program's own decoder, so the window shows the very
// pixels a decoding at start would give.

#include <QByteArray>
#include <QImage>

namespace platform {

// The picture in that form; empty for a null picture.
QByteArray rawPicture(const QImage& picture);

// The picture of data in that form (copied); a null image when data is not one.
QImage readRawPicture(const QByteArray& data);

}  // namespace platform
