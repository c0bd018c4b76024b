/*
 * Places the groups, the parts left over and the refused files on A4 pages, working down each page
 * in millimetres. layoutSheet asks Pages for room with take(), which answers with the top of the
 * strip and opens a page when the strip does not fit, then adds its items to page(). boxOf sizes a
 * box from its text, and layoutSheet gives it its place. Page numbers come last, in done(), since
 * the total is known only then.
 */
#include "matching/sheet/sheet_layout.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "matching/curve_distance.h"
#include "matching/match_command.h"

namespace matching {

namespace {

constexpr double kLeft = kSheetMarginMm;
constexpr double kRight = kSheetWidthMm - kSheetMarginMm;
constexpr double kBottom = kSheetHeightMm - kSheetMarginMm;
constexpr double kGapMm = 4;
constexpr double kBodyTopMm = 40;  // below the title block every page repeats

// A label's cell: large enough for a 9 mm label, which reads across a bench.
constexpr double kLabelCellHeightMm = 13;
constexpr int kLabelsPerBoxRow = 2;
constexpr double kHeadingMm = 6;
constexpr double kFigureLineMm = 5;
constexpr double kPadMm = 2.5;

// The cells of the parts left over, smaller: they are looked up, not sorted into.
constexpr double kLeftOverCellWidthMm = 23;
constexpr double kLeftOverCellHeightMm = 9;
constexpr double kRefusedLineMm = 5;

// An infinite or undefined value prints as a dash, not as "inf" or "nan".
QString figure(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("-");
}

QString plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Builds the group at `index` (counted from 0, printed from 1) at the origin, with the height its
// own text needs; layoutSheet then moves it and may stretch it to its row's height.
SheetBox boxOf(const MatchReport& report, size_t index, double widthMm) {
    const Group& g = report.grouping.groups[index];
    SheetBox box;
    box.heading = QStringLiteral("Gruppo %1").arg(index + 1);
    for (const int m : g.members) box.labels << report.parts[m].label;
    box.figures
        << QStringLiteral("ΔVBE %1 mV   ΔhFE %2 %").arg(figure(g.dvbeMv, 2), figure(g.dhfePct, 1));
    for (const PairDistance& d : groupCurveDistances(report.parts, g.members)) {
        box.figures << QStringLiteral("curve %1-%2: RMS %3 mA, senza offset %4 mA")
                           .arg(report.parts[d.a].label, report.parts[d.b].label,
                                figure(d.distance.rmsMa, 3),
                                figure(d.distance.rmsOffsetRemovedMa, 3));
    }
    // Rounded up: 5 labels take (5 + 1) / 2 = 3 rows. A pair with no curve lines is 2.5 + 6 + 13 +
    // 2.5 + 5 + 2.5 = 31.5 mm high.
    const int rows = (box.labels.size() + kLabelsPerBoxRow - 1) / kLabelsPerBoxRow;
    const double height = kPadMm + kHeadingMm + rows * kLabelCellHeightMm + kPadMm +
                          box.figures.size() * kFigureLineMm + kPadMm;
    box.rect = QRectF(0, 0, widthMm, height);
    return box;
}

// The title block every page carries; its last line gets the page number once pages are known.
std::vector<SheetLine> titleLines(const MatchReport& report) {
    const Tolerances& t = report.tolerances;
    const int groups = static_cast<int>(report.grouping.groups.size());
    const int left = static_cast<int>(report.grouping.leftOver.size());
    const int refused = static_cast<int>(report.refused.size());
    QString count = QStringLiteral("%1, %2, %3")
                        .arg(plural(groups, "gruppo", "gruppi"),
                             plural(left, "parte avanzata", "parti avanzate"),
                             plural(refused, "file scartato", "file scartati"));
    if (!report.grouping.exact) count += QStringLiteral(" (serie grande: non dimostrata ottima)");
    const double width = kRight - kLeft;
    // The count must stay last, because done() adds the page number to the last title line.
    return {
        {QRectF(kLeft, kSheetMarginMm, width, 10),
         QStringLiteral("Abbinamento: %1 entro %2 mV e %3 %")
             .arg(groupSizeName(t.groupSize))
             .arg(t.dvbeMv)
             .arg(t.dhfePct),
         6.5, true},
        {QRectF(kLeft, kSheetMarginMm + 11, width, 6),
         QStringLiteral("Punto di lavoro: IC %1 mA, VCE %2 V").arg(report.icMa).arg(report.vceV),
         4.2, false},
        {QRectF(kLeft, kSheetMarginMm + 18, width, 5), count, 3.2, false},
    };
}

class Pages {
public:
    explicit Pages(const MatchReport& report) : title_(titleLines(report)) { newPage(); }

    // Room for `height` mm below the current line, on a new page if this one has none left.
    double take(double height) {
        // A strip taller than the 245 mm body stays on a page that is still at its top, since a
        // new page would give it no more room. Example: rows of 31.5 mm with 4 mm gaps start at
        // 40, 75.5 and so on; the seventh, at 253, ends at 284.5 and fits above 285, while the
        // eighth, at 288.5, goes to a new page.
        if (y_ + height > kBottom && y_ > kBodyTopMm) newPage();
        const double top = y_;
        y_ += height;
        return top;
    }
    // Not checked against the page's end: a gap that passes it makes the next take() open a page,
    // where the gap no longer counts.
    void gap(double mm) { y_ += mm; }
    // Ask for it after take(), and do not keep the reference: adding a page can move the vector's
    // contents.
    SheetPage& page() { return pages_.back(); }
    std::vector<SheetPage> done() {
        const int n = static_cast<int>(pages_.size());
        for (int i = 0; i < n; ++i) {
            // newPage() puts the title lines first on each page, so this index finds the last of
            // them whatever was added later. A second call to done() would number the pages twice.
            SheetLine& last = pages_[i].lines[title_.size() - 1];
            last.text += QStringLiteral("   pagina %1 di %2").arg(i + 1).arg(n);
        }
        return pages_;
    }

private:
    void newPage() {
        pages_.emplace_back();
        pages_.back().lines = title_;
        y_ = kBodyTopMm;
    }
    std::vector<SheetLine> title_;
    std::vector<SheetPage> pages_;
    double y_ = kBodyTopMm;
};

}  // namespace

std::vector<SheetPage> layoutSheet(const MatchReport& report) {
    Pages pages(report);
    const double width = kRight - kLeft;
    // Three boxes across for pairs to quads, two for larger groups, whose labels need the room.
    const int columns = report.tolerances.groupSize <= 4 ? 3 : 2;
    // Of the 186 mm between the margins, three columns get (186 - 8) / 3 = 59.33 mm each, and two
    // get 91 mm.
    const double boxWidth = (width - (columns - 1) * kGapMm) / columns;
    const size_t groups = report.grouping.groups.size();
    if (groups == 0) {
        const double y = pages.take(8);
        pages.page().lines.push_back({QRectF(kLeft, y, width, 8),
                                      QStringLiteral("Nessun gruppo entro le tolleranze"), 5,
                                      true});
    }
    for (size_t first = 0; first < groups; first += columns) {
        // The whole row is built before asking for room, as its tallest box decides the height.
        // One take() for the row keeps its boxes on the same page.
        std::vector<SheetBox> row;
        double height = 0;
        for (size_t g = first; g < std::min(groups, first + columns); ++g) {
            row.push_back(boxOf(report, g, boxWidth));
            height = std::max(height, row.back().rect.height());
        }
        const double y = pages.take(height);
        for (size_t i = 0; i < row.size(); ++i) {
            row[i].rect = QRectF(kLeft + i * (boxWidth + kGapMm), y, boxWidth, height);
            pages.page().boxes.push_back(row[i]);
        }
        pages.gap(kGapMm);
    }

    const std::vector<int>& leftOver = report.grouping.leftOver;
    if (!leftOver.empty()) {
        pages.gap(2);
        const double y = pages.take(8);
        pages.page().lines.push_back(
            {QRectF(kLeft, y, width, 7),
             QStringLiteral("Avanzano (%1): parti senza gruppo").arg(leftOver.size()), 4.5, true});
        // The last cell needs no 2 mm gap after it, hence the + 2: floor(188 / 25) = 7 cells
        // across.
        const int across = static_cast<int>(std::floor((width + 2) / (kLeftOverCellWidthMm + 2)));
        for (size_t first = 0; first < leftOver.size(); first += across) {
            const double top = pages.take(kLeftOverCellHeightMm + 2);
            for (size_t i = first; i < std::min(leftOver.size(), first + across); ++i) {
                const double x = kLeft + (i - first) * (kLeftOverCellWidthMm + 2);
                pages.page().cells.push_back(
                    {QRectF(x, top, kLeftOverCellWidthMm, kLeftOverCellHeightMm),
                     report.parts[leftOver[i]].label, 5, true});
            }
        }
    }

    if (!report.refused.empty()) {
        pages.gap(2);
        const double y = pages.take(8);
        pages.page().lines.push_back(
            {QRectF(kLeft, y, width, 7),
             QStringLiteral("File scartati (%1)").arg(report.refused.size()), 4.5, true});
        // Each line takes its own room, so a long list goes on to further pages, under the title
        // block but without its caption repeated.
        for (const Refusal& r : report.refused) {
            const double top = pages.take(kRefusedLineMm);
            pages.page().lines.push_back(
                {QRectF(kLeft, top, width, kRefusedLineMm),
                 QStringLiteral("%1: %2").arg(QFileInfo(r.file).fileName(), r.why), 3, false});
        }
    }
    return pages.done();
}

}  // namespace matching
