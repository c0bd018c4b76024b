#include "platform/app_path.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {
namespace {
QString& overridePath() {
    static QString path;
    return path;
}
}  // namespace

QString executableFilePath() {
    if (!overridePath().isEmpty()) return overridePath();
    return QCoreApplication::applicationFilePath();
}

void setExecutableFilePathForTests(const QString& path) { overridePath() = path; }

QString iniPathFor(const QString& executablePath) {
    const QFileInfo info(executablePath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QChar('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.absolutePath() + QChar('/') + base + QStringLiteral(".ini");
}

}  // namespace platform
