// The results table of an output-characteristics sweep as the results window shows it: 51
// lines of 18 fields, each field a number in fixed-point notation followed by ";". Row 0 holds
// VBE (V) and IB (mA) of the last point of each base step, rows 1 to 50 VCE (V) and IC (mA) at
// collector drive 5, 10, ... 250; base step p (drive 40 + 20 p) owns columns 2p and 2p + 1, and
// columns 16 and 17 are unused zeros (the grid and the layout: sweep/sweep_grid.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <stdexcept>

#include "sweep/sweep_grid.h"

namespace bjtreport {

using sweep::baseDuty;
using sweep::collectorDuty;
using sweep::kColumns;
using sweep::kPoints;
using sweep::kRows;
using sweep::kSteps;

struct ResultsTable {
    std::array<std::array<double, kColumns>, kRows> cell{};

    double vbe(int step) const { return cell[0][column(step)]; }                         // V
    double ib(int step) const { return cell[0][column(step) + 1]; }                      // mA
    double vce(int step, int point) const { return cell[row(point)][column(step)]; }     // V
    double ic(int step, int point) const { return cell[row(point)][column(step) + 1]; }  // mA

private:
    static constexpr int row(int point) { return sweep::pointRow(point); }
    static constexpr int column(int step) { return sweep::voltageColumn(step); }
};

// One line of text naming the file, the line and, where one is at fault, the field; a file
// that stops early says after which line it ends ("the file ends after line 25 of 51").
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the text as the results window writes it and as a spreadsheet or an editor saves it
// again: either decimal separator ('.' or ',', one per file); fields separated by ';', by a tab
// or by both, the final ';' or tab optional (a line with a ';' splits at ';' only, its tabs
// are blanks; a line without splits at each tab); blanks around fields; lines ending in LF or
// CRLF; blank lines after the table; a first line of text without a number in any field (a
// header); an optional UTF-8 byte-order mark. A field is an optional '-', digits and an
// optional fraction; columns 16 and 17 must be zero. Anything else, ',' between fields among
// it, throws ParseError with `fileName` in its message.
ResultsTable parseResults(const QByteArray& text, const QString& fileName);

// The table as the results window writes it: "%8.4f;" per field, lines joined by `lineEnd`,
// with `separator` as the decimal separator.
QByteArray formatResults(const ResultsTable& table, char separator = '.',
                         const char* lineEnd = "\n");

}  // namespace bjtreport
