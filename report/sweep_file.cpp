#include "report/sweep_file.h"

#include "report/analysis.h"
#include "report/record.h"
#include "report/results_table.h"

namespace bjtreport {

Sweep readSweep(const QByteArray& text, const QString& fileName) {
    Sweep s;
    s.fileName = fileName;
    if (looksLikeRecord(text)) {
        s.record = parseRecord(text, fileName);
        s.table = recordTable(*s.record);
    } else {
        s.table = parseResults(text, fileName);
    }
    s.analysis = s.record ? analyse(s.table, *s.record) : analyse(s.table);
    return s;
}

}  // namespace bjtreport
