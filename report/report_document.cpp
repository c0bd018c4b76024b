/*
 * Joins the texts or JSON objects of one or two sweeps into one report. Both functions read the
 * first sweep and the first model name at once, so neither list may be empty.
 */
#include "report/report_document.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "report/report_text.h"

namespace bjtreport {

QString reportSummary(const std::vector<Sweep>& sweeps, const QStringList& modelNames,
                      const QLocale& numbers) {
    QString text = summaryText(sweeps[0], modelNames[0], numbers);
    if (sweeps.size() == 2) {
        text += QStringLiteral("\n") + summaryText(sweeps[1], modelNames[1], numbers) +
                QStringLiteral("\n") + compareText(sweeps[0], sweeps[1], numbers);
    }
    return text;
}

QByteArray reportJson(const std::vector<Sweep>& sweeps, const QStringList& modelNames) {
    QJsonObject o = sweepJson(sweeps[0], modelNames[0]);
    // With three or more sweeps, the first alone is in the output.
    if (sweeps.size() == 2) {
        o["second"] = sweepJson(sweeps[1], modelNames[1]);
        o["compare"] = compareJson(sweeps[0], sweeps[1]);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace bjtreport
