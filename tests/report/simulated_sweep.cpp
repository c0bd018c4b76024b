/*
 * Steps a simulated circuit through each base duty and, within it, each collector duty, and turns
 * averaged converter counts into a results table of voltages and currents. Each step fills two
 * adjacent columns.
 */
#include "tests/report/simulated_sweep.h"

namespace bjtreport::testing {

ResultsTable simulatedSweep(const bjtsim::CircuitParams& params) {
    bjtsim::CircuitModel circuit(params);
    ResultsTable table;
    // Runs on across steps without a reset, so the circuit model sees time only move forward.
    double t = 0.0;
    for (int step = 0; step < kSteps; ++step) {
        circuit.setDuty(bjtsim::kBasePin, uint8_t(baseDuty(step)), t);
        for (int point = 0; point < kPoints; ++point) {
            circuit.setDuty(bjtsim::kCollectorPin, uint8_t(collectorDuty(point)), t);
            t += 1.0;  // tens of time constants: settled far below a count
            int sums[4] = {0, 0, 0, 0};
            for (int sample = 0; sample < 5; ++sample)
                for (int ch = 0; ch < 4; ++ch) sums[ch] += circuit.adcCount(ch, t);
            // Integer division drops the fraction: a sum of 2559 gives 511, not 511.8.
            const int vu = sums[bjtsim::ChannelVU] / 5;
            const int vce = sums[bjtsim::ChannelVCE] / 5;
            const int vi = sums[bjtsim::ChannelVI] / 5;
            const int vbe = sums[bjtsim::ChannelVBE] / 5;
            // Row 0 is kept for the base values, hence point + 1.
            table.cell[size_t(point + 1)][size_t(2 * step)] = (vce * 5) / 1023.0;
            table.cell[size_t(point + 1)][size_t(2 * step + 1)] =
                ((vu - vce) * 5) / 1023.0 * 1000 / 330;
            // Base values come from the step's last collector point alone.
            if (point == kPoints - 1) {
                table.cell[0][size_t(2 * step)] = (vbe * 5) / 1023.0;
                table.cell[0][size_t(2 * step + 1)] = ((vi - vbe) * 5) / 1023.0 * 1000 / 56000;
            }
        }
    }
    return table;
}

// Parameters not set here keep their CircuitParams defaults.
bjtsim::CircuitParams transistorParams(double is, double bf, double nf, double vaf, uint32_t seed) {
    bjtsim::CircuitParams p;
    p.transistor.is = is;
    p.transistor.bf = bf;
    p.transistor.nf = nf;
    p.transistor.vaf = vaf;
    p.seed = seed;
    return p;
}

}  // namespace bjtreport::testing
