// The measurement record the program saves: every reading of both sweeps as raw counts, one
// row per point, with a comment header that names the format (report/README.md, "A measurement
// record"). The reader turns it into points in volts and milliamperes, averaged over the
// readings that got a reply, and into a results table of "Analisi 1" at full precision.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

#include "report/results_table.h"
#include "sweep/circuit.h"

namespace bjtreport {

constexpr int kRecordFormat = 1;
constexpr int kSamplesPerPoint = sweep::kSamplesPerPoint;
constexpr int kRecordFields = 6 + 4 * kSamplesPerPoint;
constexpr int kFullScaleCounts = sweep::kFullScaleCounts;

// One measured point; the four channels in the record's order.
struct RecordPoint {
    enum Channel { VU, VCE, VI, VBE };
    int sweep = 1;  // 1 "Analisi 1", 2 "Analisi 2"
    int step = 0, point = 1;
    int dutyVu = 0, dutyVi = 0;
    qint64 timeMs = 0;
    std::array<std::array<int, kSamplesPerPoint>, 4> count{};  // -1: no reply
    std::array<double, 4> volts{};                             // mean of the replies; NaN if none
    int lost = 0;                                              // readings without a reply
    double vceV = 0, vbeV = 0, icmA = 0, ibmA = 0;
};

// A run of grid points one sweep lacks, first to last in the order measured.
struct MissingPoints {
    int fromStep = 0, fromPoint = 1, toStep = 0, toPoint = 1;
};

struct RecordSweep {
    int number = 0;
    QString name, state;  // state: "complete" or "abandoned"
    int gridPoints = 0;   // the points of its grid: 400 for "Analisi 1", 50 for "Analisi 2"
    int points = 0;       // rows the record holds for it
    // Grid points it lacks: where it says "complete", every one not in the file; where it was
    // abandoned, those before its last row (the ones after it were never measured).
    std::vector<MissingPoints> missing;
    // Said "complete" but holds fewer rows than its grid: the file was cut short.
    bool isShort() const { return state == QLatin1String("complete") && points < gridPoints; }
    // The record run it was taken in and when it started ("# taken:"); 0 and empty in a
    // record that does not say.
    int run = 0;
    QString started;
    // Taken in an older run than the other sweep, so most likely of another part: its rows are
    // read but left out of the record's points.
    bool setAside = false;
    // The circuit its counts are converted with: the supply its "# supply:" line gives (else
    // the nominal 5 V) and the header's resistors (else the nominal ones).
    sweep::Circuit circuit;
    // Its supply followed from the chip's reference ("from=reference"), not the nominal one.
    bool supplyFromReference = false;
};

struct Record {
    std::vector<RecordSweep> sweeps;
    std::vector<RecordPoint> points;  // as the file lists them, less a sweep set aside
    int lostReadings = 0;
    int pointsWithLoss = 0;
    // The sweep set aside, 0 for none: the two sweeps name two record runs ("Cancella" came
    // between them), and only the newer one is used.
    int setAsideSweep = 0;
    // The header names a calibration ("# calibration: reference_v=..."), not "none" or nothing.
    bool calibrated = false;
    // The circuit was given on the command line in place of the record's own (`overrideCircuit`).
    bool circuitOverridden = false;
    // The circuit a sweep's counts are converted with; the nominal one for a sweep not held.
    const sweep::Circuit& circuitOf(int number) const;
    const RecordSweep* sweep(int number) const {
        for (const RecordSweep& s : sweeps)
            if (s.number == number) return &s;
        return nullptr;
    }
};

// True when the text starts as a record does (its first line), whatever follows.
bool looksLikeRecord(const QByteArray& text);

// Reads a record; a file that is not one throws ParseError naming the file, the line and,
// where one is at fault, the field. Each sweep's rows are its grid's points in the order
// measured, each once: a point twice is refused with both lines, one out of order with the
// line of the point it follows, a row without a line end after it (the file cut inside it)
// with its line. A sweep that lacks points is read as it is, with those points listed. Two
// sweeps that name different record runs are never joined: the older one is set aside, its
// rows left out of `points` and of the lost readings' counts.
Record parseRecord(const QByteArray& text, const QString& fileName);

// Values given in place of the record's own circuit, for a record made without calibration:
// each one set replaces the record's for every sweep, and the points are converted again.
struct CircuitOverride {
    double supplyVolts = 0, collectorOhms = 0, baseOhms = 0;  // 0: the record's own
    bool any() const { return supplyVolts > 0 || collectorOhms > 0 || baseOhms > 0; }
};
void overrideCircuit(Record& r, const CircuitOverride& o);

// The points of "Analisi 1" laid out as the results window's table, unrounded: row 0 holds
// each step's VBE and IB, the mean over its flat region (VCE >= kFlatFromVce) where its last
// point lies in it, else that last point's. A point the record lacks is NaN.
ResultsTable recordTable(const Record& r);

}  // namespace bjtreport
