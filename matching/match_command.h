#pragma once
// The grouping of a series' folder as a command: the arguments of bjt-report's --match, and the
// text or JSON it prints. The caller reads the files (and the records) in its own way.
//   FOLDER [--group 2|3|4|N] [--dvbe MV] [--dhfe PCT] [--ic MA] [--vce V] [--json]
// Defaults: pairs, 2 mV, 5 %, the series' own operating point.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "matching/folder_scan.h"
#include "matching/tolerances.h"

namespace matching {

struct MatchCommand {
    QString folder;
    Tolerances tolerances;
    std::optional<double> icMa;
    std::optional<double> vceV;
    bool json = false;
};

// False with `error` for an unknown option, a missing or bad value, or not exactly one folder.
bool parseMatchCommand(const QStringList& arguments, MatchCommand* command, QString* error);

// Scans the folder and groups its parts; the JSON object (matchJson) or a summary in Italian,
// one group a line. False with `error` only when the folder cannot be listed.
bool runMatchCommand(const MatchCommand& command, const ReadFile& read,
                     const ReadRecord& readRecord, QByteArray* out, QString* error);

}  // namespace matching
