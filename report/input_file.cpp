#include "report/input_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace bjtreport {
namespace {

constexpr qint64 kChunk = 64 * 1024;

QString sizeText(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString tooLarge(const QString& path, qint64 limit) {
    return QStringLiteral(
               "%1: more than %2; a measurement record is about 45 KB and the results text "
               "8 KB, so this is not one")
        .arg(path, sizeText(limit));
}

}  // namespace

bool readInputFile(const QString& path, QByteArray* bytes, QString* error, qint64 limit) {
    bytes->clear();
    // A regular file states its size: one that is too large is refused before it is read.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > limit) {
        *error = tooLarge(path, limit);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // Devices and FIFOs say nothing of their size (or 0): they are read in chunks until they
    // end or pass the limit.
    QByteArray chunk;
    for (;;) {
        chunk.resize(int(std::min(kChunk, limit + 1 - bytes->size())));
        const qint64 got = f.read(chunk.data(), chunk.size());
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
            bytes->clear();
            return false;
        }
        if (got == 0) return true;
        bytes->append(chunk.constData(), int(got));
        if (bytes->size() > limit) {
            *error = tooLarge(path, limit);
            bytes->clear();
            return false;
        }
    }
}

}  // namespace bjtreport
