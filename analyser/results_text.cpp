/*
 * Builds one string per table row, in order; 8 is a minimum width, so a longer number lengthens
 * its line.
 */
#include "analyser/results_text.h"

#include "platform/format.h"

namespace analyser {

QStringList resultLines(const ResultTableType& table) {
    QStringList lines;
    for (const auto& row : table) {
        QString line;
        for (double value : row) line += platform::Format("%8.4f", value) + QChar(';');
        lines.append(line);
    }
    return lines;
}

}  // namespace analyser
