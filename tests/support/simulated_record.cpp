/*
 * Writes a measurement record as text by taking a simulated circuit through both sweeps, one CSV
 * row per point. Writer holds the circuit, the simulated clock and the rows so far, and
 * simulatedRecord drives it, then edits the fixed head from recordHead until it agrees with the
 * options. The circuit and its clock run on from one point to the next and from the first sweep
 * into the second, so the order of the calls shapes the counts.
 */
#include "tests/support/simulated_record.h"

#include "sweep/sweep_grid.h"

namespace bjtreport::testing {

QByteArray recordHead(int format) {
    // simulatedRecord finds its places in this text by exact wording; a phrase changed only here
    // would make its replacements do nothing, without an error.
    return "# BJT measurement record\n# format: " + QByteArray::number(format) +
           "\n# program: bjt 1.0.0\n# date: 2026-12-17T12:34:56Z\n"
           "# collector_resistor_ohm: 330\n# base_resistor_ohm: 56000\n# full_scale_v: 5.000\n"
           "# full_scale_counts: 1023\n# samples_per_point: 5\n"
           "# sweep: 1 \"Analisi 1\" complete base_duty=40:20:180 collector_duty=5:5:250 "
           "settle_base_ms=500 settle_collector_ms=100\n"
           "# sweep: 2 \"Analisi 2\" complete collector_duty=250 base_duty=5:5:250 "
           "settle_base_ms=300\n"
           "# columns: sweep, step, point, duty_vu, duty_vi, time_ms, vu_1..vu_5, vce_1..vce_5, "
           "vi_1..vi_5, vbe_1..vbe_5; counts 0..1023\n"
           "sweep,step,point,duty_vu,duty_vi,time_ms,vu_1,vu_2,vu_3,vu_4,vu_5,vce_1,vce_2,vce_3,"
           "vce_4,vce_5,vi_1,vi_2,vi_3,vi_4,vi_5,vbe_1,vbe_2,vbe_3,vbe_4,vbe_5\n";
}

namespace {

class Writer {
public:
    Writer(const bjtsim::CircuitParams& params, const RecordOptions& o) : circuit_(params), o_(o) {}

    // One point measured `wait` seconds after the duties were set.
    void point(int sweep, int step, int point, int dutyVu, int dutyVi, double wait) {
        circuit_.setDuty(bjtsim::kCollectorPin, uint8_t(dutyVu), t_);
        circuit_.setDuty(bjtsim::kBasePin, uint8_t(dutyVi), t_);
        t_ += wait;
        QByteArray row = QByteArray::number(sweep) + ',' + QByteArray::number(step) + ',' +
                         QByteArray::number(point) + ',' + QByteArray::number(dutyVu) + ',' +
                         QByteArray::number(dutyVi) + ',' +
                         QByteArray::number(qint64((t_ - start_) * 1000));
        int counts[4][5];
        // Read in rounds of the four channels, but the row lists five samples of one channel after
        // another, hence the buffer.
        for (int sample = 0; sample < 5; ++sample)
            for (int ch = 0; ch < 4; ++ch) counts[ch][sample] = circuit_.adcCount(ch, t_);
        for (int ch = 0; ch < 4; ++ch)
            for (int sample = 0; sample < 5; ++sample) {
                // Counted in the order of the file's columns, across rows and sweeps: with
                // loseEvery 7 the first empty cell is vce_2 of the first row. The comma is written
                // all the same, so later cells keep their columns.
                ++readings_;
                row += ',';
                if (o_.loseEvery == 0 || readings_ % o_.loseEvery != 0)
                    row += QByteArray::number(counts[ch][sample]);
            }
        text_ += row + '\n';
    }
    // Moves only the zero of time_ms; t_ itself must not go back, as the circuit carries on.
    void startSweep() { start_ = t_; }
    QByteArray text() const { return text_; }

private:
    bjtsim::CircuitModel circuit_;
    RecordOptions o_;
    double t_ = 0, start_ = 0;
    int readings_ = 0;
    QByteArray text_;
};

}  // namespace

QByteArray simulatedRecord(const bjtsim::CircuitParams& params, const RecordOptions& o) {
    Writer w(params, o);
    w.startSweep();
    int n = 0;
    // n counts points over all the steps: with 120 kept, steps 0 and 1 are whole and step 2 stops
    // after 20. The first point of a step waits 0.5 s for the new base drive, the others 0.1 s, as
    // the head's settle times say.
    for (int step = 0; step < sweep::kSteps; ++step)
        for (int point = 0; point < sweep::kPoints && n < o.sweepOnePoints; ++point, ++n)
            w.point(1, step, point + 1, sweep::collectorDuty(point), sweep::baseDuty(step),
                    point == 0 ? 0.5 : 0.1);
    if (o.sweepTwo) {
        w.startSweep();
        for (int point = 0; point < sweep::kPoints; ++point)
            w.point(2, 0, point + 1, o.sweepTwoCollectorDuty, 5 * (point + 1), 0.3);
    }
    QByteArray head = recordHead();
    if (o.sweepOnePoints < sweep::kSteps * sweep::kPoints)
        head.replace("\"Analisi 1\" complete", "\"Analisi 1\" abandoned");
    // Matches sweep 2 alone, because in sweep 1's line "base_duty" comes first.
    head.replace("complete collector_duty=250",
                 "complete collector_duty=" + QByteArray::number(o.sweepTwoCollectorDuty));
    const auto taken = [&head](int sweep, int run, const char* started) {
        if (run == 0) return;
        const int from = head.indexOf("# sweep: " + QByteArray::number(sweep));
        // Goes directly below the line of the sweep it belongs to.
        head.insert(head.indexOf('\n', from) + 1, "# taken: " + QByteArray::number(sweep) +
                                                      " run=" + QByteArray::number(run) +
                                                      " started=" + started + "\n");
    };
    taken(1, o.sweepOneRun, "2026-12-17T12:00:00Z");
    taken(2, o.sweepTwoRun, "2026-12-17T12:20:00Z");
    if (!o.sweepTwo) {
        const int from = head.indexOf("# sweep: 2");
        // The + 1 takes the newline too, so no blank line stays in the head.
        head.remove(from, head.indexOf('\n', from) + 1 - from);
    }
    return head + w.text();
}

}  // namespace bjtreport::testing
