#include "report/sweep_file.h"

#include "report/analysis.h"
#include "report/record.h"
#include "report/results_table.h"

namespace bjtreport {

Sweep readSweep(const QByteArray& text, const QString& fileName) {
    Sweep s = readSweepData(text, fileName);
    takeGummelPoon(s.analysis, fitSweepModel(s));
    return s;
}

Sweep readSweepData(const QByteArray& text, const QString& fileName) {
    Sweep s;
    s.fileName = fileName;
    if (looksLikeRecord(text)) {
        s.record = parseRecord(text, fileName);
        s.table = recordTable(*s.record);
    } else {
        s.table = parseResults(text, fileName);
    }
    s.analysis = analyse(s.table);
    return s;
}

GummelPoonFit fitSweepModel(const Sweep& sweep) {
    if (!sweep.record) return GummelPoonFit();
    const ModelFit& m = sweep.analysis.model;
    return fitGummelPoon(*sweep.record, m.is, m.bf, m.nf, m.vaf);
}

}  // namespace bjtreport
