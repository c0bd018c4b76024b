#pragma once
// The groups as CSV, one row per part, for sorting the parts on the bench:
//   group,label,hfe,vbe_V,dvbe_mV,dhfe_pct
// group is the group's number from 1, in the order of the grouping, and dvbe_mV and dhfe_pct are
// the group's; the parts left over follow with group, dvbe_mV and dhfe_pct empty. A label holding
// a comma, a quote or a line break is quoted, its quotes doubled; figures are in the C locale.

#include <QByteArray>
#include <vector>

#include "matching/grouping.h"
#include "matching/part.h"

namespace matching {

QByteArray groupsCsv(const std::vector<Part>& parts, const Grouping& grouping);

}  // namespace matching
