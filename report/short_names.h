// Names short enough for a legend or a caption that still tell compared files apart.
#pragma once

#include <QString>
#include <QStringList>

namespace bjtreport {

// Each path's file name; where two file names are alike, as many of the folders above it as
// tell them apart ("a/q1.csv", "b/q1.csv"); the same file given twice keeps its name with its
// place in the list (" (1)", " (2)"). Separators are '/', as the paths are given.
QStringList shortNames(const QStringList& paths);

}  // namespace bjtreport
