#pragma once
// The results table of "Analisi 1" and its text: 51 rows of 18 doubles. Base step p (0..7)
// owns columns 2p and 2p + 1: row 0 holds VBE and IB of its last point, rows 1..50 VCE and IC
// at collector drive 5, 10, ..., 250. Columns 16 and 17 are never written.

#include <QStringList>
#include <array>

#include "sweep/sweep_grid.h"

constexpr int kResultRows = sweep::kRows, kResultColumns = sweep::kColumns;
using ResultTableType = std::array<std::array<double, kResultColumns>, kResultRows>;

namespace analyser {

// One line per row: every field "%8.4f" with the user's decimal separator, followed by ";".
QStringList resultLines(const ResultTableType& table);

}  // namespace analyser
