#pragma once
// One measured part of a series: its figures at the series' operating point.

#include <QString>
#include <vector>

namespace matching {

// One point of a record's "Analisi 1": its base step, its point along the step, and IC there.
struct CurvePoint {
    int step = 0;
    int point = 0;
    double icmA = 0;
};

struct Part {
    QString label;         // the file's name without its extension
    double hfe = 0;        // at the operating point
    double vbeV = 0;       // volts, at the operating point
    double hfeSigma = 0;   // scatter of hFE over the readings
    double vbeSigmaV = 0;  // scatter of VBE over the readings, volts
    QString file;          // where the figures came from
    // The output curves of "Analisi 1" where the part came from a whole record; empty for a
    // part file, which holds the figures alone.
    std::vector<CurvePoint> curve;
};

}  // namespace matching
