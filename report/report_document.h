// What bjt-report prints for one or two sweeps: the summary (with the comparison of a second
// sweep) and the JSON document. The program's report window shows and exports the same.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

#include "report/sweep.h"

namespace bjtreport {

// The summary of each sweep under its model's name, then the second's comparison with the
// first; `modelNames` holds one name per sweep. Numbers as summaryText gives them in `numbers`.
QString reportSummary(const std::vector<Sweep>& sweeps, const QStringList& modelNames,
                      const QLocale& numbers = QLocale::c());
// The first sweep's JSON object, with "second" and "compare" for a second sweep, indented.
QByteArray reportJson(const std::vector<Sweep>& sweeps, const QStringList& modelNames);

}  // namespace bjtreport
