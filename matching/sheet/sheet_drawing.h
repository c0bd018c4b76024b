#pragma once
// One laid-out page of the grouping sheet drawn with a painter, at a scale in device units per
// millimetre. Each text is shrunk to fit its box, never cut.

#include <QPainter>

#include "matching/sheet/sheet_layout.h"

namespace matching {

void drawSheetPage(QPainter& painter, const SheetPage& page, double unitsPerMm);

}  // namespace matching
