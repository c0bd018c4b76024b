#include "tools/schematic/jpeg_writer.h"

#include <jpeglib.h>

#include <QFile>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// libjpeg reports fatal errors through a callback that must not return; jump back out instead
// of letting the default handler end the process.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onFatalError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Everything between setjmp and a possible longjmp is plain C data, so nothing is skipped
// that would need a destructor.
bool compress(const QImage& rgb, std::FILE* file, int quality, char* message) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatalError;
    if (setjmp(err.jump)) {
        std::strcpy(message, err.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);

    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);  // TRUE: baseline-compatible 8-bit tables
    // Full-resolution chroma: the default 2x2 subsampling would smear the colour of the
    // two-pixel wires and symbols into their white surroundings.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // No jpeg_simple_progression(): the picture stays a sequential (baseline) JPEG.

    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool writeBaselineJpeg(const QImage& image, const QString& path, int quality, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (image.isNull()) return fail(QStringLiteral("empty image"));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);

    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return fail(QStringLiteral("cannot create %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    char message[JMSG_LENGTH_MAX] = {};
    const bool encoded = compress(rgb, file, quality, message);
    const bool closed = std::fclose(file) == 0;
    if (!encoded)
        return fail(
            QStringLiteral("cannot encode %1: %2").arg(path, QString::fromLocal8Bit(message)));
    if (!closed)
        return fail(QStringLiteral("cannot write %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}
