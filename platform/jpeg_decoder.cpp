/*
 * Decodes JPEG bytes from memory into an RGB image, row by row. An error inside libjpeg does not
 * return to its caller: onError jumps back to the setjmp in decodeJpeg, which releases the
 * decompressor and gives a null image.
 */
#include "platform/jpeg_decoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace platform {
namespace {

// The base must stay the first member: libjpeg knows only its address, and onError casts that back
// to the whole structure.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void onError(j_common_ptr info) {
    // libjpeg must not exit the program: jump back to the decoder.
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Replaces libjpeg's default output, which prints its messages to stderr.
void silent(j_common_ptr) {}

}  // namespace

QImage decodeJpeg(const QByteArray& data) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = silent;
    QImage image;
    // Gives 0 when set and 1 when onError jumps here. It must come before the libjpeg calls below,
    // which may raise an error.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return QImage();
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return QImage();
    }
    // Set after the header is read, which picks a default, and before decompression starts. Three
    // bytes a pixel match Format_RGB888, also for a grey picture.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        // QImage pads its rows to four bytes, so each row's address is asked for. Reading a row
        // advances output_scanline, which ends the loop.
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

}  // namespace platform
