#include "platform/save_file.h"

#include <QSaveFile>

namespace platform {

bool replaceFileWhole(const QString& path, const QByteArray& bytes, QIODevice::OpenMode textMode,
                      QString* reason) {
    QSaveFile file(path);
    // Unbuffered: Qt would keep a short text in its buffer until commit(), whose flush may fail
    // (ENOSPC) without stopping the rename, putting an empty file in place of the old one.
    // Each write goes to the disk now, and its result is ours to check.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | textMode);
    // A write cut short is tried again for the rest, so that the failure comes with its
    // reason (ENOSPC) rather than as a short count.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 put = file.write(bytes.constData() + done, bytes.size() - done);
        ok = put > 0;
        done += put;
    }
    ok = ok && file.flush() && file.error() == QFileDevice::NoError;
    if (ok) ok = file.commit();
    if (ok) return true;
    *reason = file.errorString();
    if (reason->isEmpty() || file.error() == QFileDevice::NoError)
        *reason = QStringLiteral("The file could not be written in full.");
    // An uncommitted QSaveFile removes its temporary file when it goes; the old file was
    // never touched.
    return false;
}

}  // namespace platform
