#include "report/output_file.h"

#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bjtreport {

namespace {

const QString kStandardOutput = QStringLiteral("standard output");

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool writeStandardOutput(const QByteArray& bytes, QString* error) {
    errno = 0;
    const size_t n = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (n != size_t(bytes.size()) || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        *error = QStringLiteral("%1: %2").arg(kStandardOutput, systemReason(errno ? errno : EIO));
        return false;
    }
    return true;
}

QString fileReason(const QSaveFile& f) {
    return f.error() == QFileDevice::NoError || f.errorString().isEmpty()
               ? QStringLiteral("the file could not be written in full")
               : f.errorString();
}

}  // namespace

struct OutputSet::Staged {
    QString path;
    QByteArray forStandardOutput;
    std::unique_ptr<QSaveFile> file;  // null for standard output
};

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;  // an uncommitted QSaveFile removes its temporary file

bool isStandardOutput(const QString& path) { return path == QLatin1String("-"); }

bool OutputSet::add(const QString& path, const QByteArray& bytes, QString* error) {
    auto staged = std::make_unique<Staged>();
    staged->path = path;
    if (isStandardOutput(path)) {
        staged->forStandardOutput = bytes;
        staged_.push_back(std::move(staged));
        return true;
    }
    staged->file = std::make_unique<QSaveFile>(path);
    QSaveFile& f = *staged->file;
    // A path that cannot take a file beside it (/dev/stdout, a pipe) is written in place.
    f.setDirectWriteFallback(true);
    // Unbuffered: a short output would wait in Qt's buffer for commit(), whose flush can fail
    // (ENOSPC) and still rename an empty file over the old one. Each write is checked here.
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A write cut short is tried again for the rest, so that the failure comes with its
    // reason (ENOSPC) rather than as a short count.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 put = f.write(bytes.constData() + done, bytes.size() - done);
        ok = put > 0;
        done += put;
    }
    if (!ok || !f.flush() || f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, fileReason(f));
        return false;
    }
    staged_.push_back(std::move(staged));
    return true;
}

bool OutputSet::commit(QString* error) {
    // Standard output first: it cannot be taken back, and it is what fails most (a full disk
    // under a redirection, a closed pipe); when it fails no file has been replaced yet.
    for (const auto& s : staged_) {
        if (s->file) continue;
        if (!writeStandardOutput(s->forStandardOutput, error)) return false;
        written_ << kStandardOutput;
    }
    for (const auto& s : staged_) {
        if (!s->file) continue;
        if (!s->file->commit()) {
            *error = QStringLiteral("%1: %2").arg(s->path, fileReason(*s->file));
            return false;
        }
        written_ << s->path;
    }
    staged_.clear();
    return true;
}

QString OutputSet::outcome() const {
    return written_.isEmpty()
               ? QStringLiteral("nothing was written")
               : QStringLiteral("written: %1").arg(written_.join(QStringLiteral(", ")));
}

bool writeOutput(const QString& path, const QByteArray& bytes, QString* error) {
    OutputSet output;
    return output.add(path, bytes, error) && output.commit(error);
}

bool finishStandardOutput(QString* error) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        *error = QStringLiteral("%1: %2").arg(kStandardOutput, systemReason(errno ? errno : EIO));
        return false;
    }
    return true;
}

}  // namespace bjtreport
