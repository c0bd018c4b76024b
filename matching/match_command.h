#pragma once
// The grouping of a series' folder as a command: the arguments of bjt-report's --match, and the
// text or JSON it prints. The caller reads the files (and the records) in its own way.
//   FOLDER [--group 2|3|4|N] [--dvbe MV] [--dhfe PCT] [--ic MA] [--vce V] [--json]
//          [--csv FILE] [--sheet FILE]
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
    QString csvPath;    // the groups as CSV ("-": standard output); empty for none
    QString sheetPath;  // the sheet to sort the parts by, .png or .pdf; empty for none
};

// The groups' name in Italian: "coppie", "terne", "quartetti", "gruppi di N".
QString groupSizeName(int size);

// Whether the sheet's path names a format it is drawn in: .png or .pdf, in any case.
bool sheetPathKnown(const QString& path);

// False with `error` for an unknown option, a missing or bad value, or not exactly one folder.
bool parseMatchCommand(const QStringList& arguments, MatchCommand* command, QString* error);

// Scans the folder and groups its parts into `report`; false with `error` only when the folder
// cannot be listed.
bool buildMatchReport(const MatchCommand& command, const ReadFile& read,
                      const ReadRecord& readRecord, MatchReport* report, QString* error);

// The JSON object (matchJson) or the summary in Italian, as the command asks.
QByteArray matchDocument(const MatchCommand& command, const MatchReport& report);

// Scans the folder and groups its parts; the JSON object (matchJson) or a summary in Italian,
// one group a line. False with `error` only when the folder cannot be listed.
bool runMatchCommand(const MatchCommand& command, const ReadFile& read,
                     const ReadRecord& readRecord, QByteArray* out, QString* error);

}  // namespace matching
