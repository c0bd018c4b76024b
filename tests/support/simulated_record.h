// The measurement record both sweeps would leave on the simulated board: every raw count of
// "Analisi 1" (eight base steps of fifty collector drives) and of "Analisi 2" (collector drive
// 250, fifty base drives), settled as the program waits, written as the program saves it.
#pragma once

#include <QByteArray>

#include "sim/circuit_model.h"

namespace bjtreport::testing {

struct RecordOptions {
    int loseEvery = 0;         // every n-th reading of the file gets no reply (0: none)
    int sweepOnePoints = 400;  // points of "Analisi 1" kept; fewer is an abandoned run
    bool sweepTwo = true;
    int sweepTwoCollectorDuty = 250;  // the collector drive "Analisi 2" ran at
    // The record run each sweep was taken in ("# taken:" lines); 0 writes none, as an older
    // program did.
    int sweepOneRun = 0, sweepTwoRun = 0;
};

QByteArray simulatedRecord(const bjtsim::CircuitParams& params, const RecordOptions& options = {});

// The record's comment lines and header row, with the given format number, for hand-made rows.
QByteArray recordHead(int format = 1);

}  // namespace bjtreport::testing
