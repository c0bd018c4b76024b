#pragma once

#include <QImage>
#include <QString>

// Writes `image` to `path` as a baseline (sequential, Huffman-coded) JFIF JPEG with three
// 8-bit colour components and no chroma subsampling, at the given quality (1 to 100).
// Returns false and sets `error` (when given) if the file cannot be written or libjpeg fails;
// a partly written file may then be left behind.
bool writeBaselineJpeg(const QImage& image, const QString& path, int quality,
                       QString* error = nullptr);
