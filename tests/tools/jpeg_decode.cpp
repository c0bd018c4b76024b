#include "tests/tools/jpeg_decode.h"

#include <jpeglib.h>

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// libjpeg reports fatal errors through a callback that must not return; jump back out instead
// of letting the default handler end the test process.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Keeps the text of the latest warning (damaged or cut-off data); trace messages are ignored.
void onMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) {
        ++err->pub.num_warnings;
        (*cinfo->err->format_message)(cinfo, err->message);
    }
}

void onFatalError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// One pass of libjpeg over `data`: always the header into `out`, and the RGB pixels into `bits`
// when it is given. Only plain C data lives between setjmp and a possible longjmp, so a jump
// skips no destructor; that is why the caller makes the image between a header pass and a
// pixel pass.
bool decodePass(const QByteArray& data, DecodedJpeg* out, uchar* bits, qsizetype bytesPerLine,
                char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatalError;
    err.pub.emit_message = onMessage;
    if (setjmp(err.jump)) {
        std::strcpy(message, err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    out->width = static_cast<int>(cinfo.image_width);
    out->height = static_cast<int>(cinfo.image_height);
    out->components = cinfo.num_components;
    out->precision = cinfo.data_precision;
    out->progressive = cinfo.progressive_mode;
    out->arithmetic = cinfo.arith_code;
    if (bits) {
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = bits + bytesPerLine * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        // libjpeg only warns about damaged or cut-off data and fills in grey; for a stored
        // picture that is a broken file.
        if (err.pub.num_warnings > 0) {
            std::strcpy(message, err.message);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

int jpegFrameMarker(const QByteArray& data) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return -1;
    qsizetype i = 2;
    while (i + 3 < n) {
        if (b[i] != 0xFF) return -1;
        const int marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return -1;  // end of image or scan before any frame
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker;
        i += 2 + ((b[i + 2] << 8) | b[i + 3]);
    }
    return -1;
}

DecodedJpeg decodeJpeg(const QString& path) {
    DecodedJpeg out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return out;
    }
    const QByteArray data = file.readAll();
    out.frameMarker = jpegFrameMarker(data);

    char message[JMSG_LENGTH_MAX] = {};
    if (decodePass(data, &out, nullptr, 0, message)) {
        QImage pixels(out.width, out.height, QImage::Format_RGB888);
        if (pixels.isNull()) {
            out.error = QStringLiteral("%1: cannot hold %2 x %3 pixels")
                            .arg(path)
                            .arg(out.width)
                            .arg(out.height);
            return out;
        }
        if (decodePass(data, &out, pixels.bits(), pixels.bytesPerLine(), message)) {
            out.pixels = pixels;
            return out;
        }
    }
    out.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(message));
    return out;
}
