#include "flash/hex_file.h"

#include <QFile>
#include <algorithm>

namespace flash {

HexImage readIntelHexFile(const QString& path, int maxBytes, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QByteArray(), QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    // In pieces, one byte past the limit at most: a size that a device or a FIFO does not
    // report cannot be trusted before reading.
    QByteArray text;
    constexpr qint64 kPiece = 64 * 1024;
    while (text.size() <= limit) {
        const QByteArray piece = file.read(std::min(kPiece, limit + 1 - qint64(text.size())));
        if (file.error() != QFileDevice::NoError)
            return {QByteArray(),
                    QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        if (piece.isEmpty()) break;
        text += piece;
    }
    if (text.size() > limit) {
        return {QByteArray(), QStringLiteral("%1: more than %2 bytes, longer than any HEX image "
                                             "of the chip; not read further")
                                  .arg(path)
                                  .arg(limit)};
    }
    HexImage image = readIntelHex(text, maxBytes);
    if (!image.ok()) image.error = QStringLiteral("%1: %2").arg(path, image.error);
    return image;
}

}  // namespace flash
