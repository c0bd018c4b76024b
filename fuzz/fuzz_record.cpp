// The measurement record's reader and the figures of what it reads, on any bytes. Either it
// refuses the bytes with one line naming the file and a line, or what it read holds: each
// sweep's rows are its grid's points in the order measured, each once, those of "Analisi 1"
// first; a sweep that says "complete" and is not short holds its whole grid, and the points it
// lacks add up with those it holds; the lost readings add up. The same bytes with their last
// row's line end taken away, or with their last row once more, are refused with that row's
// line. The summary and the JSON hold no "nan".
#include <QByteArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "report/analysis.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/results_table.h"
#include "report/sweep.h"

namespace {

[[noreturn]] void fault(const char* what, const QByteArray& detail = QByteArray()) {
    std::fprintf(stderr, "%s%s\n", what, detail.constData());
    std::abort();
}

// The message, or empty where the bytes were read.
QByteArray refusal(const QByteArray& text) {
    try {
        bjtreport::parseRecord(text, QStringLiteral("fuzz.csv"));
    } catch (const bjtreport::ParseError& e) {
        return QByteArray(e.what());
    }
    return QByteArray();
}

int gridIndex(const bjtreport::RecordPoint& p) { return p.step * bjtreport::kPoints + p.point - 1; }

void checkOrder(const bjtreport::Record& r) {
    std::array<int, 2> last{-1, -1}, count{};
    for (const bjtreport::RecordPoint& p : r.points) {
        const size_t s = size_t(p.sweep - 1);
        if (p.sweep == 1 && count[1] > 0) fault("a row of sweep 1 after sweep 2");
        if (gridIndex(p) <= last[s]) fault("a point twice or out of order");
        last[s] = gridIndex(p);
        ++count[s];
    }
    for (const bjtreport::RecordSweep& s : r.sweeps) {
        if (s.points != count[size_t(s.number - 1)]) fault("a sweep's points miscounted");
        int missing = 0;
        for (const bjtreport::MissingPoints& m : s.missing)
            missing += (m.toStep - m.fromStep) * bjtreport::kPoints + m.toPoint - m.fromPoint + 1;
        if (s.state == QLatin1String("complete")) {
            if (s.points + missing != s.gridPoints)
                fault("a complete sweep's points do not add up");
            if (!s.isShort() && s.points != s.gridPoints) fault("a whole sweep without its grid");
        } else if (s.points + missing != last[size_t(s.number - 1)] + 1) {
            fault("an abandoned sweep's points do not add up");
        }
    }
}

// The text's last row: from the line end before it to its own.
QByteArray lastRow(const QByteArray& text) {
    const int end = int(text.size()) - 1;
    return text.mid(text.lastIndexOf('\n', end - 1) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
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
    const bjtreport::Record& r = *s.record;
    checkOrder(r);
    int lost = 0;
    for (const bjtreport::RecordPoint& p : r.points) lost += p.lost;
    if (lost != r.lostReadings) fault("the lost readings do not add up");

    // Only a file with rows that ends in its last row's line end, nothing after it.
    if (!r.points.empty() && text.endsWith('\n') && !text.endsWith("\n\n") &&
        !text.endsWith("\r\n") && lastRow(text).count(',') == bjtreport::kRecordFields - 1) {
        if (!refusal(text.chopped(1)).contains(": the file ends inside this row"))
            fault("a last row without its line end is read: ", refusal(text.chopped(1)));
        if (!refusal(text + lastRow(text)).contains(" again; line "))
            fault("a row twice is read: ", refusal(text + lastRow(text)));
    }

    // Sweep names are the file's own text: they may spell anything.
    for (bjtreport::RecordSweep& sw : s.record->sweeps) sw.name = QStringLiteral("S");
    s.table = bjtreport::recordTable(*s.record);
    s.analysis = bjtreport::analyse(s.table);
    static const QRegularExpression nan(QStringLiteral("\\bnan\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString summary = bjtreport::summaryText(s, QStringLiteral("Q"));
    if (summary.contains(nan)) fault("nan in the summary: ", summary.toUtf8());
    const QByteArray json =
        QJsonDocument(bjtreport::sweepJson(s, QStringLiteral("Q"))).toJson(QJsonDocument::Compact);
    if (QString::fromUtf8(json).contains(nan)) fault("nan in the JSON: ", json);
    return 0;
}
