#pragma once
// The label a series offers for the part after this one: the number at the label's end counted
// on, its width kept ("Q1" -> "Q2", "T09" -> "T10", "R-99" -> "R-100"); a label without one
// gets "2" ("A" -> "A2").

#include <QString>

namespace serieswin {

QString nextLabel(const QString& label);

}  // namespace serieswin
