#pragma once
// The grouping run as JSON: {"ic_mA", "vce_V", "dvbe_mV", "dhfe_pct", "parts": [{"label", "hfe",
// "vbe_V", "hfe_sigma", "vbe_sigma_V", "file"}...], "groups": [{"parts": [labels], "dvbe_mV",
// "dhfe_pct"}...], "left_over": [labels], "refused": [{"file", "why"}...]}. A figure that is not
// a finite number is null. A group two of whose members came from whole records also has
// "curves": [{"parts": [a, b], "points", "curve_rms_mA", "curve_rms_offset_removed_mA"}...], one
// per such pair (curve_distance.h).

#include <QJsonObject>

#include "matching/match_report.h"

namespace matching {

QJsonObject matchJson(const MatchReport& report);

}  // namespace matching
