#pragma once
// Everything a grouping run reports: the operating point and tolerances it grouped at, the parts
// read, the grouping, and the files that were neither a part nor a record.

#include <QString>
#include <vector>

#include "matching/grouping.h"
#include "matching/part.h"
#include "matching/tolerances.h"

namespace matching {

struct Refusal {
    QString file;
    QString why;
};

struct MatchReport {
    double icMa = 1;
    double vceV = 3;
    Tolerances tolerances;
    std::vector<Part> parts;
    Grouping grouping;  // its indices are into parts
    std::vector<Refusal> refused;
};

}  // namespace matching
