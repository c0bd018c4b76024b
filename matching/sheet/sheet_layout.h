#pragma once
// The grouping sheet laid out on A4 pages, in millimetres: a title naming the operating point
// and the tolerances, one box per group with its parts' labels large enough to read at arm's
// length on the bench, its ΔVBE and ΔhFE (and its curve distances, where it has any), then the
// parts left over and the files refused. Pure geometry and text; the drawing is
// sheet_drawing.h's. The captions are in Italian, the program's language.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

#include "matching/match_report.h"

namespace matching {

constexpr double kSheetWidthMm = 210;
constexpr double kSheetHeightMm = 297;
constexpr double kSheetMarginMm = 12;

struct SheetBox {
    QRectF rect;          // mm on its page
    QString heading;      // "Gruppo 3"
    QStringList labels;   // the parts to put together, one cell each
    QStringList figures;  // "ΔVBE 1.20 mV   ΔhFE 2.0 %", then one line per curve distance
};

// A line of text on a page: a caption, a part left over, a file refused.
struct SheetLine {
    QRectF rect;
    QString text;
    double heightMm = 4;  // the text's cap height, about
    bool bold = false;
};

struct SheetPage {
    std::vector<SheetLine> lines;  // the title, the page number and the lists below the boxes
    std::vector<SheetBox> boxes;
    std::vector<SheetLine> cells;  // the labels of the parts left over, one cell each
};

// The pages the report's sheet takes: at least one, even with no group at all.
std::vector<SheetPage> layoutSheet(const MatchReport& report);

}  // namespace matching
