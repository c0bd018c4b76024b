#pragma once
// Every reading the sweeps take, kept whole: per point its place in the sweep, both duties, its
// time and the five raw counts of each channel with whether each reply came. Holds the last
// run of each sweep, each tagged with the record run it belongs to and when it started, so
// that sweeps of two parts are never taken for one; its text is the record file
// (report/record_format.md), the same bytes whatever the locale.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sweep/circuit.h"

namespace analyser {

// One reading of one channel. A reading without a reply was counted as 0 by the cycle.
struct Reading {
    uint16_t count = 0;
    bool replied = false;
};

constexpr int kRecordChannels = 4;  // VU, VCE, VI, VBE, in the order they are read
constexpr int kRecordSamples = sweep::kSamplesPerPoint;

// The four readings of one run of the measurement cycle.
using Sample = std::array<Reading, kRecordChannels>;

struct RecordedPoint {
    int step = 0, point = 0;
    int dutyVu = 0, dutyVi = 0;
    uint32_t timeMs = 0;  // tick count from the sweep's start to the point's first reading
    std::array<Sample, kRecordSamples> samples{};
};

class MeasurementRecord {
public:
    enum class State { Running, Complete, Abandoned };

    // Starts a new run of sweep 1 or 2, dropping that sweep's last run. `settings` is the
    // sweep line's tail ("base_duty=40:20:180 ..."), written as given.
    void beginSweep(int sweep, const QString& settings,
                    const QDateTime& started = QDateTime::currentDateTimeUtc());
    void addPoint(const RecordedPoint& point);
    // The chip's reference read against the supply for the running sweep, before its first
    // point or after its last: the mean count of the readings that replied, none when the board
    // did not answer. Nothing when no sweep runs.
    void setReference(bool after, std::optional<double> meanCounts);
    // Ends the running sweep: complete, or abandoned before its last point. Nothing when no
    // sweep runs.
    void endSweep(bool complete);

    // "Cancella": what follows belongs to a new record run, a new part most likely. The sweeps
    // held stay (they may still be saved) in their old run; a sweep still running goes on
    // plotting on the fresh axes, and joins the new run.
    void newRun();
    int currentRun() const { return currentRun_; }

    // The board's calibration the sweeps begun from now on are measured with; none for the
    // nominal circuit. A sweep keeps the one it began with.
    void setCalibration(const std::optional<sweep::CircuitCalibration>& calibration) {
        calibration_ = calibration;
    }
    // The mean reference count of sweep 1 or 2 before its first point or after its last.
    std::optional<double> reference(int sweep, bool after) const {
        return after ? run(sweep).referenceAfter : run(sweep).referenceBefore;
    }
    // The supply sweep 1 or 2 ran at, from its reference readings (their mean) and its
    // calibration; none when either is missing, the nominal supply then standing for it.
    std::optional<double> supplyOf(int sweep) const;
    int runOf(int sweep) const { return run(sweep).run; }

    bool isEmpty() const { return !runs_[0].held && !runs_[1].held; }
    State state(int sweep) const { return run(sweep).state; }
    bool holds(int sweep) const { return run(sweep).held; }
    const std::vector<RecordedPoint>& points(int sweep) const { return run(sweep).points; }

    // The file's text: the comment header (`program` as "name version", `date` in UTC; the
    // circuit: the resistors and the reference of the newest sweep's calibration, or the
    // nominal parts; per sweep its reference readings and its supply), the column row and one
    // row per point, sweep 1 first. A sweep still running is written as abandoned, with the
    // points it has finished.
    QByteArray text(const QString& program, const QDateTime& date) const;

private:
    struct Run {
        bool held = false;
        State state = State::Running;
        QString settings;
        int run = 0;
        QDateTime started;
        std::optional<sweep::CircuitCalibration> calibration;
        std::optional<double> referenceBefore, referenceAfter;
        std::vector<RecordedPoint> points;
    };
    const Run& run(int sweep) const { return runs_[sweep == 2 ? 1 : 0]; }

    std::array<Run, 2> runs_;
    int running_ = 0;     // the sweep being recorded, 0 for none
    int currentRun_ = 1;  // the run a sweep begun now belongs to
    std::optional<sweep::CircuitCalibration> calibration_;
};

}  // namespace analyser
