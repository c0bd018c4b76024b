#include "report/output_file.h"

#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bjtreport {

bool isStandardOutput(const QString& path) { return path == QLatin1String("-"); }

bool writeOutput(const QString& path, const QByteArray& bytes, QString* error) {
    if (isStandardOutput(path)) {
        errno = 0;
        const size_t n = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (n != size_t(bytes.size()) || std::fflush(stdout) != 0) {
            *error = QStringLiteral("standard output: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
            return false;
        }
        return true;
    }
    QSaveFile f(path);
    // A path that cannot take a file beside it (/dev/stdout, a pipe) is written in place.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

}  // namespace bjtreport
