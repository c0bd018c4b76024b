#include "platform/text_file.h"

#include <QDir>
#include <QSaveFile>

#include "platform/errors.h"
#include "platform/format.h"

namespace platform {

void saveTextToFile(const QString& path, const QString& text) {
    QString lines = text;
    if (!lines.isEmpty() && !lines.endsWith(QChar('\n'))) lines += QChar('\n');
    QSaveFile file(path);
    // Text mode turns '\n' into the system's line end.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        const QByteArray bytes = lines.toUtf8();
        ok = file.write(bytes) == bytes.size();
        if (ok) ok = file.commit();
    }
    if (!ok)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", QDir::toNativeSeparators(path),
                                   file.errorString()));
}

}  // namespace platform
