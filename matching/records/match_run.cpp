/*
 * Carries a run through four stages, parsing, reading the folder, making the outputs in memory and
 * writing them, and stops at the first that fails. Nothing is handed to the output set until every
 * requested output has been made, so a sheet that cannot be drawn leaves no CSV behind.
 */
#include "matching/records/match_run.h"

#include <cstdio>

#include "matching/grouping_csv.h"
#include "matching/records/record_part.h"
#include "matching/sheet/sheet_file.h"
#include "report/input_file.h"
#include "report/output_file.h"

namespace matching {

namespace {

// Hands the status back so that a caller can report and return in one statement.
int fail(int status, const QString& message) {
    std::fprintf(stderr, "bjt-report: %s\n", message.toLocal8Bit().constData());
    return status;
}

bool readBounded(const QString& path, QByteArray* bytes, QString* error) {
    return bjtreport::readInputFile(path, bytes, error);
}

}  // namespace

bool readMatchFolder(const MatchCommand& command, MatchReport* report, QString* error) {
    return buildMatchReport(command, readBounded, recordPartAt, report, error);
}

bool makeMatchOutputs(const MatchCommand& command, const MatchReport& report, MatchOutputs* outputs,
                      QString* error) {
    MatchOutputs out;
    // Standard output carries one document: the CSV when it is asked there, else the summary
    // or the JSON.
    if (command.csvPath != QLatin1String("-")) out.document = matchDocument(command, report);
    if (!command.csvPath.isEmpty()) out.csv = groupsCsv(report.parts, report.grouping);
    if (!command.sheetPath.isEmpty() &&
        !drawSheetFile(report, command.sheetPath, &out.sheet, error))
        return false;
    *outputs = out;
    return true;
}

int runMatch(const QStringList& arguments) {
    MatchCommand command;
    QString error;
    if (!parseMatchCommand(arguments, &command, &error)) return fail(2, error);
    MatchReport report;
    if (!readMatchFolder(command, &report, &error)) return fail(2, error);
    MatchOutputs made;
    if (!makeMatchOutputs(command, report, &made, &error)) return fail(1, error);
    bjtreport::OutputSet outputs;
    // With a CSV file and the summary this is 2; with "--csv -" alone it is 1, because the
    // document is then empty. Only above 1 does the error add the outcome of the set.
    const int asked = int(!command.csvPath.isEmpty()) + int(!command.sheetPath.isEmpty()) +
                      int(!made.document.isEmpty());
    // Once an add fails, staged stays false, so later adds and the commit are skipped and error
    // keeps the first message.
    bool staged = command.csvPath.isEmpty() || outputs.add(command.csvPath, made.csv, &error);
    if (staged && !command.sheetPath.isEmpty())
        staged = outputs.add(command.sheetPath, made.sheet, &error);
    if (staged && !made.document.isEmpty())
        staged = outputs.add(QStringLiteral("-"), made.document, &error);
    if (!staged || !outputs.commit(&error))
        return fail(1, asked > 1 ? error + QStringLiteral("; ") + outputs.outcome() : error);
    if (!bjtreport::finishStandardOutput(&error)) return fail(1, error);
    return 0;
}

}  // namespace matching
