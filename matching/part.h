#pragma once
// One measured part of a series: its figures at the series' operating point.

#include <QString>

namespace matching {

struct Part {
    QString label;         // the file's name without its extension
    double hfe = 0;        // at the operating point
    double vbeV = 0;       // volts, at the operating point
    double hfeSigma = 0;   // scatter of hFE over the readings
    double vbeSigmaV = 0;  // scatter of VBE over the readings, volts
    QString file;          // where the figures came from
};

}  // namespace matching
