// One file read: its table of "Analisi 1" and the figures of it and, where the file was a
// measurement record, every point of both sweeps behind them.
#pragma once

#include <QString>
#include <optional>

#include "report/analysis.h"
#include "report/record.h"
#include "report/results_table.h"

namespace bjtreport {

struct Sweep {
    QString fileName;
    ResultsTable table;
    Analysis analysis;
    std::optional<Record> record;
};

}  // namespace bjtreport
