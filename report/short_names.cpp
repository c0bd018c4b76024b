#include "report/short_names.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace bjtreport {
namespace {

// The path's parts, from the root to the file name, of its absolute form: "q1.csv" and
// "./q1.csv" are the same file.
QStringList parts(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split('/', Qt::SkipEmptyParts);
}

QString lastParts(const QStringList& p, qsizetype n) {
    return p.mid(std::max<qsizetype>(0, p.size() - n)).join('/');
}

}  // namespace

QStringList shortNames(const QStringList& paths) {
    std::vector<QStringList> split;
    for (const QString& path : paths) split.push_back(parts(path));
    QStringList names;
    for (size_t i = 0; i < split.size(); ++i) {
        // The fewest trailing parts that no other file shares; none for the same file.
        qsizetype n = 1;
        for (size_t j = 0; j < split.size(); ++j) {
            if (j == i || split[j] == split[i]) continue;
            while (n < split[i].size() && lastParts(split[i], n) == lastParts(split[j], n)) ++n;
        }
        QString name = lastParts(split[i], n);
        if (name.isEmpty()) name = paths[qsizetype(i)];
        bool twice = false;
        for (size_t j = 0; j < split.size(); ++j) twice = twice || (j != i && split[j] == split[i]);
        if (twice) name += QStringLiteral(" (%1)").arg(i + 1);
        names << name;
    }
    return names;
}

}  // namespace bjtreport
