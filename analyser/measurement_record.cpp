#include "analyser/measurement_record.h"

#include <QStringList>

namespace analyser {

namespace {

const char* const kSweepNames[] = {"Analisi 1", "Analisi 2"};
const char* const kChannels[] = {"vu", "vce", "vi", "vbe"};

// QByteArray::number ignores the locale: the file is the same under any.
QByteArray num(qint64 value) { return QByteArray::number(value); }
QByteArray num(double value, int decimals) { return QByteArray::number(value, 'f', decimals); }
// A resistor as measured: the nominal parts come out as the whole numbers they always were.
QByteArray ohms(double value) { return QByteArray::number(value, 'g', 10); }
QByteArray counts(const std::optional<double>& mean) { return mean ? num(*mean, 2) : QByteArray(); }

}  // namespace

void MeasurementRecord::beginSweep(int sweep, const QString& settings, const QDateTime& started) {
    Run& r = runs_[sweep == 2 ? 1 : 0];
    r = Run{};
    r.held = true;
    r.settings = settings;
    r.run = currentRun_;
    r.started = started.toUTC();
    r.calibration = calibration_;
    // 400 points at most: no reallocation while a sweep runs.
    r.points.reserve(400);
    running_ = sweep == 2 ? 2 : 1;
}

void MeasurementRecord::addPoint(const RecordedPoint& point) {
    if (running_ == 0) return;
    runs_[running_ - 1].points.push_back(point);
}

void MeasurementRecord::setReference(bool after, std::optional<double> meanCounts) {
    if (running_ == 0) return;
    Run& r = runs_[running_ - 1];
    (after ? r.referenceAfter : r.referenceBefore) = meanCounts;
}

std::optional<double> MeasurementRecord::supplyOf(int sweep) const {
    const Run& r = run(sweep);
    if (!r.calibration || (!r.referenceBefore && !r.referenceAfter)) return std::nullopt;
    const double before = r.referenceBefore.value_or(*r.referenceAfter);
    const double after = r.referenceAfter.value_or(before);
    const double mean = (before + after) / 2;
    // A count of 0 is no reading of a 1.1 V reference: no supply follows from it.
    if (!(mean > 0)) return std::nullopt;
    return r.calibration->supplyFromReference(mean);
}

void MeasurementRecord::newRun() {
    ++currentRun_;
    if (running_ != 0) runs_[running_ - 1].run = currentRun_;
}

void MeasurementRecord::endSweep(bool complete) {
    if (running_ == 0) return;
    runs_[running_ - 1].state = complete ? State::Complete : State::Abandoned;
    running_ = 0;
}

QByteArray MeasurementRecord::text(const QString& program, const QDateTime& date) const {
    QByteArray out;
    out.reserve(64 * 1024);
    out += "# BJT measurement record\n";
    out += "# format: 1\n";
    out += "# program: " + program.toUtf8() + '\n';
    out += "# date: " + date.toUTC().toString(Qt::ISODate).toUtf8() + '\n';
    // The newest sweep's calibration stands for the record's circuit; sweeps of one run are
    // measured with one calibration unless it was changed between them.
    const Run* newest = nullptr;
    for (const Run& r : runs_)
        if (r.held && (!newest || r.started >= newest->started)) newest = &r;
    const std::optional<sweep::CircuitCalibration> calibration =
        newest ? newest->calibration : calibration_;
    const sweep::Circuit nominal;
    const sweep::Circuit circuit =
        calibration ? calibration->circuitAt(nominal.supplyVolts) : nominal;
    out += "# collector_resistor_ohm: " + ohms(circuit.collectorOhms) + '\n';
    out += "# base_resistor_ohm: " + ohms(circuit.baseOhms) + '\n';
    out += "# full_scale_v: " + num(nominal.supplyVolts, 3) + '\n';
    out += "# full_scale_counts: " + num(circuit.fullScaleCounts) + '\n';
    out += "# samples_per_point: " + num(kRecordSamples) + '\n';
    // Readers that do not know the key skip it.
    if (calibration)
        out += "# calibration: reference_v=" + num(calibration->bandgapVolts, 4) +
               " supply_v=" + num(calibration->supplyVolts, 3) + '\n';
    else
        out += "# calibration: none\n";
    for (int s = 1; s <= 2; ++s) {
        const Run& r = run(s);
        if (!r.held) continue;
        out += "# sweep: " + num(s) + " \"" + kSweepNames[s - 1] + "\" " +
               (r.state == State::Complete ? "complete" : "abandoned");
        if (!r.settings.isEmpty()) out += ' ' + r.settings.toUtf8();
        out += '\n';
        if (r.state == State::Running) out += "# running: " + num(s) + '\n';
        // The reader joins the two sweeps only when they name one run; a line of its own, which
        // readers that do not know it skip.
        out += "# taken: " + num(s) + " run=" + num(r.run) +
               " started=" + r.started.toString(Qt::ISODate).toUtf8() + '\n';
        const std::optional<double> supply = supplyOf(s);
        out += "# supply: " + num(s) + " reference_before=" + counts(r.referenceBefore) +
               " reference_after=" + counts(r.referenceAfter) +
               " supply_v=" + (supply ? num(*supply, 4) : num(nominal.supplyVolts, 3)) +
               (supply ? " from=reference" : " from=nominal") + '\n';
    }
    out +=
        "# columns: sweep, step, point, duty_vu, duty_vi, time_ms, vu_1..vu_5, vce_1..vce_5, "
        "vi_1..vi_5, vbe_1..vbe_5; counts 0..1023, an empty count is a reading without a "
        "reply (the program counted it as 0)\n";
    out += "sweep,step,point,duty_vu,duty_vi,time_ms";
    for (const char* c : kChannels) {
        for (int k = 1; k <= kRecordSamples; ++k) out += QByteArray(",") + c + '_' + num(k);
    }
    out += '\n';
    for (int s = 1; s <= 2; ++s) {
        for (const RecordedPoint& p : run(s).points) {
            out += num(s) + ',' + num(p.step) + ',' + num(p.point) + ',' + num(p.dutyVu) + ',' +
                   num(p.dutyVi) + ',' + num(p.timeMs);
            for (int c = 0; c < kRecordChannels; ++c) {
                for (const Sample& sample : p.samples) {
                    out += ',';
                    if (sample[c].replied) out += num(sample[c].count);
                }
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace analyser
