#include "platform/text_file.h"

#include <QDir>
#include <QSaveFile>

#include "platform/errors.h"
#include "platform/format.h"

namespace platform {

namespace {

void save(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | mode);
    if (ok) {
        ok = file.write(bytes) == bytes.size();
        if (ok) ok = file.commit();
    }
    if (!ok)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", QDir::toNativeSeparators(path),
                                   file.errorString()));
}

}  // namespace

void saveTextToFile(const QString& path, const QString& text) {
    QString lines = text;
    if (!lines.isEmpty() && !lines.endsWith(QChar('\n'))) lines += QChar('\n');
    // Text mode turns '\n' into the system's line end.
    save(path, lines.toUtf8(), QIODevice::Text);
}

void saveBytesToFile(const QString& path, const QByteArray& bytes) {
    save(path, bytes, QIODevice::NotOpen);
}

}  // namespace platform
