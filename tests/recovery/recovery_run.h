// Helpers of the recovery runs.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>

// With BJT_KEEP_RESULTS naming a folder, a run leaves a copy of its results file there, to be
// read or plotted afterwards.
inline void keepResults(const QString& path) {
    const QString keep = qEnvironmentVariable("BJT_KEEP_RESULTS");
    if (keep.isEmpty()) return;
    QDir().mkpath(keep);
    const QString copy = QDir(keep).filePath(QFileInfo(path).fileName());
    QFile::remove(copy);
    QFile::copy(path, copy);
}
