// The results-table parser and the analysis on any bytes: parsing either throws ParseError
// with one line naming the file, or gives a table whose written form reads back to itself; the
// figures, the summary and the JSON of any table that parses come out without a fault.
#include <QByteArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "report/analysis.h"
#include "report/report_text.h"
#include "report/results_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    bjtreport::Sweep s;
    s.fileName = QStringLiteral("fuzz.txt");
    try {
        s.table = bjtreport::parseResults(text, s.fileName);
    } catch (const bjtreport::ParseError& e) {
        const QByteArray message(e.what());
        if (!message.startsWith("fuzz.txt: line ") || message.contains('\n')) {
            std::fprintf(stderr, "bad message: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    const QByteArray written = bjtreport::formatResults(s.table, ',', "\r\n");
    try {
        const bjtreport::ResultsTable back = bjtreport::parseResults(written, s.fileName);
        if (bjtreport::formatResults(back, ',', "\r\n") != written) {
            std::fprintf(stderr, "the written table does not read back to itself\n");
            std::abort();
        }
    } catch (const bjtreport::ParseError& e) {
        std::fprintf(stderr, "the written table does not parse: %s\n", e.what());
        std::abort();
    }
    s.analysis = bjtreport::analyse(s.table);
    (void)bjtreport::summaryText(s, QStringLiteral("Q"));
    (void)QJsonDocument(bjtreport::sweepJson(s, QStringLiteral("Q"))).toJson();
    (void)bjtreport::compareText(s, s);
    (void)bjtreport::csvTable(s.table);
    return 0;
}
