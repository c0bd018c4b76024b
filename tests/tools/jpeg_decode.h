#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// What libjpeg reports about a JPEG file, and its pixels.
struct DecodedJpeg {
    QString error;  // empty when the file decoded
    int width = 0;
    int height = 0;
    int components = 0;
    int precision = 0;
    bool progressive = false;
    bool arithmetic = false;
    int frameMarker = -1;  // second byte of the first SOFn marker: 0xC0 is baseline
    QImage pixels;         // RGB888, as libjpeg decodes it
};

// Decodes `path` with libjpeg into RGB. A libjpeg error, and also a warning about damaged or
// truncated data, ends up in `error`, never in exit().
DecodedJpeg decodeJpeg(const QString& path);

// Walks the marker segments from SOI to the first SOFn and returns that marker's second byte
// (0xC0 to 0xCF, leaving out DHT 0xC4, JPG 0xC8 and DAC 0xCC), or -1 if there is none.
int jpegFrameMarker(const QByteArray& data);
