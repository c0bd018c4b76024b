#pragma once
// The grid of "Analisi 1", the output-characteristics sweep, and the layout of the results
// table it fills: for each of 8 base steps (base drive 40, 60, ... 180) 50 collector drive
// steps (5, 10, ... 250). Row 0 holds VBE and IB of a step's last point, rows 1 to 50 VCE and
// IC of its points; base step p owns columns 2p and 2p + 1, and columns 16 and 17 are never
// written. The program sweeps it and writes the table; bjt-report reads it back.

namespace sweep {

constexpr int kSteps = 8;    // base drive steps
constexpr int kPoints = 50;  // collector drive steps per base step
constexpr int kRows = 1 + kPoints;
constexpr int kColumns = 2 * kSteps + 2;

constexpr int baseDuty(int step) { return 40 + 20 * step; }         // step 0..7
constexpr int collectorDuty(int point) { return 5 * (point + 1); }  // point 0..49

// The step's VBE (row 0) and VCE (rows 1..50); its IB and IC in the column after.
constexpr int voltageColumn(int step) { return 2 * step; }
// The row of a point.
constexpr int pointRow(int point) { return point + 1; }

// VCE from which a point lies in the forward-active region, where the report fits it.
constexpr double kForwardActiveFromVce = 0.5;
// The lowest collector drive at which "Analisi 2" can reach that region: VCE never exceeds
// the collector supply, 5 V * duty / 255, so below 26 every point of it stays saturated or,
// at 0, unbiased.
constexpr int kLeastForwardActiveCollectorDuty = 26;
static_assert(5.0 * kLeastForwardActiveCollectorDuty / 255 >= kForwardActiveFromVce &&
              5.0 * (kLeastForwardActiveCollectorDuty - 1) / 255 < kForwardActiveFromVce);

}  // namespace sweep
