/*
 * Fills a results table from a simulated circuit, one pair of columns per base step and one row
 * per collector drive. The duties are set, simulated time moves on, and the averaged counts become
 * voltages and currents through the analyser's own computation.
 */
#include "tests/support/simulated_sweep.h"

#include "analyser/measurement.h"

namespace bjtreport::testing {

ResultsTable simulatedSweep(const bjtsim::CircuitParams& params) {
    bjtsim::CircuitModel circuit(params);
    ResultsTable table;
    double t = 0.0;
    for (int step = 0; step < kSteps; ++step) {
        circuit.setDuty(bjtsim::kBasePin, uint8_t(baseDuty(step)), t);
        for (int point = 0; point < kPoints; ++point) {
            circuit.setDuty(bjtsim::kCollectorPin, uint8_t(collectorDuty(point)), t);
            t += 1.0;  // tens of time constants: settled far below a count
            // Integer sums, divided by 5 without rounding: 2044 gives 408, not 409.
            int sums[4] = {0, 0, 0, 0};
            for (int sample = 0; sample < 5; ++sample)
                for (int ch = 0; ch < 4; ++ch) sums[ch] += circuit.adcCount(ch, t);
            // Whole-count averages, as the cycle takes them.
            const analyser::OperatingPoint p = analyser::computeOperatingPoint(
                {sums[bjtsim::ChannelVU] / 5, sums[bjtsim::ChannelVCE] / 5,
                 sums[bjtsim::ChannelVI] / 5, sums[bjtsim::ChannelVBE] / 5});
            // The step's left column takes VCE and the one beside it IC.
            const size_t column = size_t(sweep::voltageColumn(step));
            table.cell[size_t(sweep::pointRow(point))][column] = p.VCE;
            table.cell[size_t(sweep::pointRow(point))][column + 1] = p.IC;
            // Row 0 holds the step's VBE and IB, taken at the last collector drive only.
            if (point == kPoints - 1) {
                table.cell[0][column] = p.VBE;
                table.cell[0][column + 1] = p.IB;
            }
        }
    }
    return table;
}

bjtsim::CircuitParams transistorParams(double is, double bf, double nf, double vaf, uint32_t seed) {
    // Fields not set here keep the defaults of CircuitParams.
    bjtsim::CircuitParams p;
    p.transistor.is = is;
    p.transistor.bf = bf;
    p.transistor.nf = nf;
    p.transistor.vaf = vaf;
    p.seed = seed;
    return p;
}

}  // namespace bjtreport::testing
