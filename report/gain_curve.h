// hFE against IC from a record's points: every forward-active point of "Analisi 1" (VCE in the
// flat region, where IB is the forward base current) and every point of "Analisi 2", whose
// collector drive is the highest and which spans the base drive, so the two together show how
// the gain moves with the current. Saturated points of "Analisi 2" are kept and marked: their
// IC/IB is the forced gain of the 330 ohm resistor, not the transistor's.
#pragma once

#include <vector>

#include "report/record.h"

namespace bjtreport {

struct GainPoint {
    int sweep = 1, step = 0, point = 1;
    double icmA = 0, ibmA = 0, vbeV = 0, vceV = 0, hfe = 0;
    bool active = true;  // VCE in the flat region; "Analisi 2" saturates at its highest drives
};

// Points with at least five counts over each resistor, in the record's order.
std::vector<GainPoint> gainCurve(const Record& r);

}  // namespace bjtreport
