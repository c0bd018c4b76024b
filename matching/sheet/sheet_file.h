#pragma once
// The grouping sheet as a file: a PNG (A4 pages at 150 dots per inch, one above the other) or a
// PDF (one A4 page each), after the path's extension. Text needs a font database: call it in a
// QGuiApplication (the offscreen platform serves).

#include <QByteArray>
#include <QString>

#include "matching/match_report.h"

namespace matching {

constexpr int kSheetPngDpi = 150;

// The sheet's bytes in the format of the path's extension; false with `error` ("PATH: why")
// when the extension is neither .png nor .pdf, there is no GUI application, or the painter could
// not draw.
bool drawSheetFile(const MatchReport& report, const QString& path, QByteArray* bytes,
                   QString* error);

}  // namespace matching
