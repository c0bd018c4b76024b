/*
 * Works out where the configuration file goes from the program's path: iniPathFor names it beside
 * the program, and configPathFor keeps that place or moves the file name to the user's folder.
 */
#include "platform/app_path.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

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
    // Only a dot past the first character starts an extension: "a.b.exe" gives "a.b.ini", while
    // ".tool" gives ".tool.ini".
    const int dot = name.lastIndexOf(QChar('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.absolutePath() + QChar('/') + base + QStringLiteral(".ini");
}

QString configPathFor(const QString& executablePath) {
    const QString beside = iniPathFor(executablePath);
    const QFileInfo file(beside);
    // A dangling link is a file there too: it reads as no file and is not replaced.
    if (file.exists() || file.isSymLink() || QFileInfo(file.absolutePath()).isWritable())
        return beside;
    // Reached only with no file beside the program and a folder that cannot be written; the folder
    // named here is not created.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/bjt/") + file.fileName();
}

}  // namespace platform
