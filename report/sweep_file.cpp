/*
 * Picks the reader from the text itself and brings both formats to the same table and analysis.
 * The model fit is a separate step, which readSweep runs last.
 */
#include "report/sweep_file.h"

#include "report/analysis.h"
#include "report/record.h"
#include "report/results_table.h"

namespace bjtreport {

Sweep readSweep(const QByteArray& text, const QString& fileName, const CircuitOverride& circuit) {
    Sweep s = readSweepData(text, fileName, circuit);
    takeGummelPoon(s.analysis, fitSweepModel(s));
    return s;
}

Sweep readSweepData(const QByteArray& text, const QString& fileName,
                    const CircuitOverride& circuit) {
    Sweep s;
    s.fileName = fileName;
    if (looksLikeRecord(text)) {
        s.record = parseRecord(text, fileName);
        // The override goes in before the table and the analysis are derived, so that both follow
        // it.
        overrideCircuit(*s.record, circuit);
        s.table = recordTable(*s.record);
        s.analysis = analyse(s.table, s.record->circuitOf(1));
    } else {
        s.table = parseResults(text, fileName);
        s.analysis = analyse(s.table);
    }
    return s;
}

GummelPoonFit fitSweepModel(const Sweep& sweep) {
    if (!sweep.record) return GummelPoonFit();
    const ModelFit& m = sweep.analysis.model;
    // The fit takes figures from the table's model, so analyse must have run first.
    return fitGummelPoon(*sweep.record, m.is, m.bf, m.nf, m.vaf);
}

}  // namespace bjtreport
