/*
 * Both savers pass finished bytes to one helper, which replaces the file whole and turns a
 * failure's reason into EFCreateError.
 */
#include "platform/text_file.h"

#include <QDir>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/save_file.h"

namespace platform {

namespace {

void save(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QString reason;
    if (!replaceFileWhole(path, bytes, mode, &reason))
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", QDir::toNativeSeparators(path), reason));
}

}  // namespace

void saveTextToFile(const QString& path, const QString& text) {
    QString lines = text;
    // Adds only a missing last line end: "a" gains one, "a\n" stays as it is, and an empty text
    // stays empty.
    if (!lines.isEmpty() && !lines.endsWith(QChar('\n'))) lines += QChar('\n');
    // Text mode turns '\n' into the system's line end.
    save(path, lines.toUtf8(), QIODevice::Text);
}

void saveBytesToFile(const QString& path, const QByteArray& bytes) {
    save(path, bytes, QIODevice::NotOpen);
}

}  // namespace platform
