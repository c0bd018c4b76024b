// The results-table parser and the analysis on any bytes: parsing either throws ParseError
// with one line naming the file and a line, or gives a table whose written form reads back to
// itself, also as a spreadsheet or an editor leaves it (tabs, ";" with a tab, no final ";", a
// header line, trailing blanks and blank lines); the figures, the summary and the JSON of any
// table that parses come out without a fault. Bytes that start as a measurement record are read
// as one: refused with one line naming the file and a line, or read into points whose lost
// readings add up, and figures, summary, JSON and plots' data without a fault.
#include <QByteArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fuzz/fuzz_target.h"
#include "report/analysis.h"
#include "report/gain_curve.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/results_table.h"
#include "report/sweep.h"

namespace {

QByteArray eachLine(const QByteArray& text, const std::function<QByteArray(QByteArray)>& edit) {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines) l = edit(l.chopped(l.endsWith('\r') ? 1 : 0));
    return lines.join("\r\n");
}

// The written table as the tools a user opens it in may save it; each reads as the table.
QList<QByteArray> rewritings(const QByteArray& written) {
    const auto tabs = [](QByteArray l) {
        l.chop(1);
        QList<QByteArray> cells = l.split(';');
        for (QByteArray& c : cells) c = c.trimmed();
        return cells.join('\t');
    };
    return {eachLine(written, tabs),
            eachLine(written, [](QByteArray l) { return l.replace(";", ";\t"); }),
            eachLine(written, [](const QByteArray& l) { return l.chopped(1) + "  "; }),
            "VBE;IB;VCE;IC\r\n" + written + "\r\n\r\n \t\r\n"};
}

[[noreturn]] void fault(const char* what, const QByteArray& detail = QByteArray()) {
    std::fprintf(stderr, "%s%s\n", what, detail.constData());
    std::abort();
}

int record(const QByteArray& text) {
    bjtreport::Sweep s;
    s.fileName = QStringLiteral("fuzz.csv");
    try {
        s.record = bjtreport::parseRecord(text, s.fileName);
    } catch (const bjtreport::ParseError& e) {
        const QByteArray message(e.what());
        if (!message.startsWith("fuzz.csv: line ") || message.contains('\n'))
            fault("bad message: ", message);
        return 0;
    }
    int lost = 0;
    for (const bjtreport::RecordPoint& p : s.record->points) {
        if (p.lost < 0 || p.lost > 4 * bjtreport::kSamplesPerPoint) fault("lost out of range");
        lost += p.lost;
    }
    if (lost != s.record->lostReadings) fault("the lost readings do not add up");
    s.table = bjtreport::recordTable(*s.record);
    s.analysis = bjtreport::analyse(s.table);
    for (const bjtreport::GainPoint& g : bjtreport::gainCurve(*s.record))
        if (!(g.hfe > 0)) fault("a gain point without a gain");
    (void)bjtreport::summaryText(s, QStringLiteral("Q"));
    (void)QJsonDocument(bjtreport::sweepJson(s, QStringLiteral("Q"))).toJson();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (bjtreport::looksLikeRecord(text)) return record(text);
    bjtreport::Sweep s;
    s.fileName = QStringLiteral("fuzz.txt");
    try {
        s.table = bjtreport::parseResults(text, s.fileName);
    } catch (const bjtreport::ParseError& e) {
        const QByteArray message(e.what());
        if (!message.startsWith("fuzz.txt: ") || !message.contains("line ") ||
            message.contains('\n'))
            fault("bad message: ", message);
        return 0;
    }
    const QByteArray written = bjtreport::formatResults(s.table, ',', "\r\n");
    for (const QByteArray& form : QList<QByteArray>{written} + rewritings(written)) {
        try {
            const bjtreport::ResultsTable back = bjtreport::parseResults(form, s.fileName);
            if (bjtreport::formatResults(back, ',', "\r\n") != written)
                fault("the written table does not read back to itself: ", form.left(200));
        } catch (const bjtreport::ParseError& e) {
            fault("the written table does not parse: ", e.what());
        }
    }
    // Cut short after any whole line, it says where the file ends.
    const int cut = written.indexOf('\n', int(size % size_t(written.size())));
    if (cut > 0) {
        try {
            bjtreport::parseResults(written.left(cut), s.fileName);
            fault("a cut-off table parses");
        } catch (const bjtreport::ParseError& e) {
            if (!QByteArray(e.what()).startsWith("fuzz.txt: the file ends after line "))
                fault("a cut-off table says: ", e.what());
        }
    }
    s.analysis = bjtreport::analyse(s.table);
    (void)bjtreport::summaryText(s, QStringLiteral("Q"));
    (void)QJsonDocument(bjtreport::sweepJson(s, QStringLiteral("Q"))).toJson();
    (void)bjtreport::compareText(s, s);
    (void)bjtreport::csvTable(s.table);
    return 0;
}
