#pragma once
// The files one "Esporta..." writes, named after the plots' file the user chose, so that no
// companion can take the name of the record it was made from: NAME.png (or .svg, .pdf) with
// NAME-tabella.csv, the results table, and NAME-analisi.json, the whole analysis, beside it.

#include <QString>
#include <QStringList>

namespace reportwin {

struct ExportFiles {
    QString plots;
    QString table;
    QString analysis;

    QStringList all() const { return {plots, table, analysis}; }
};

ExportFiles exportFiles(const QString& plotPath);

// True when both paths name one file: the same absolute path, or the same file reached
// through a link. An empty path names nothing.
bool sameFile(const QString& a, const QString& b);

}  // namespace reportwin
