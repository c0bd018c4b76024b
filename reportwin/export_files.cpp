/*
 * Derives an export's companion paths from the plots' path, and tells whether two paths lead to
 * one file.
 */
#include "reportwin/export_files.h"

#include <QDir>
#include <QFileInfo>

namespace reportwin {

ExportFiles exportFiles(const QString& plotPath) {
    const QFileInfo info(plotPath);
    // Only the last suffix is dropped: "q1.run2.png" gives "q1.run2-tabella.csv".
    const QString base = info.dir().filePath(info.completeBaseName());
    return {plotPath, base + QStringLiteral("-tabella.csv"),
            base + QStringLiteral("-analisi.json")};
}

bool sameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QFileInfo x(a), y(b);
    if (x.absoluteFilePath() == y.absoluteFilePath()) return true;
    // Both exist: compare where they lead.
    const QString cx = x.canonicalFilePath(), cy = y.canonicalFilePath();
    // A missing file's canonical path is empty, which must not count as a match.
    return !cx.isEmpty() && cx == cy;
}

}  // namespace reportwin
