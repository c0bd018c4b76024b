// bjt-raw-picture IN.jpg OUT: the JPEG picture decoded as the windows decode it, written in the
// raw form they show without decoding (platform/raw_picture.h). Run by the build.

#include <QFile>
#include <cstdio>

#include "platform/jpeg_decoder.h"
#include "platform/raw_picture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bjt-raw-picture IN.jpg OUT\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bjt-raw-picture: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray raw = platform::rawPicture(platform::decodeJpeg(in.readAll()));
    if (raw.isEmpty()) {
        std::fprintf(stderr, "bjt-raw-picture: %s is no JPEG picture\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(raw) != raw.size()) {
        std::fprintf(stderr, "bjt-raw-picture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
