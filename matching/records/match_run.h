#pragma once
// bjt-report --match as a whole: the arguments read, the folder's part files and records read
// (the records through their fitted models), the grouping made, and the summary or JSON, the
// CSV and the sheet written, all of them or none.
//   FOLDER [--group 2|3|4|N] [--dvbe MV] [--dhfe PCT] [--ic MA] [--vce V] [--json]
//          [--csv FILE] [--sheet FILE]

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "matching/match_command.h"

namespace matching {

// What a run writes, made and not yet written.
struct MatchOutputs {
    QByteArray document;  // the summary or the JSON; empty when --csv - takes standard output
    QByteArray csv;       // empty without --csv
    QByteArray sheet;     // empty without --sheet
};

// The command's folder read and grouped, each file through bjt-report's bounded reader and each
// record through its fitted model; false with `error` when the folder cannot be listed.
bool readMatchFolder(const MatchCommand& command, MatchReport* report, QString* error);

// The outputs the command asks for; false with `error` when the sheet cannot be drawn.
bool makeMatchOutputs(const MatchCommand& command, const MatchReport& report, MatchOutputs* outputs,
                      QString* error);

// The command run on the arguments that follow --match; its message, if any, goes to standard
// error as "bjt-report: ...". Returns the exit status: 0 done, 2 bad arguments or a folder that
// cannot be read, 1 an output that could not be made or written (none of them then stands,
// save what the message names). The sheet needs a QGuiApplication.
int runMatch(const QStringList& arguments);

}  // namespace matching
