#pragma once
// The proof on a transistor card: a measurement record of the program's two sweeps of the
// card, run through bjt-report --json, against the card's own truth solved by ngspice:
//   (a) the measured hFE at each base step against IC/IB of the card at that step's base
//       current and VCE = 1 V;
//   (b) the fitted model's own hFE and VBE at the same base current and VCE;
//   (c) the fitted model in the test circuit against the measured IC of every grid point of
//       "Analisi 1" with IC of at least 0.5 mA (the card itself beside it, which shows what
//       the measurement alone leaves).
// Shared by the runs on the simulated board and on bjt-hil. The card's truth is solved in the
// circuit the board truly has; the record's counts are converted, and the fitted model put back,
// with the circuit bjt-report read it with.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "sweep/circuit.h"

constexpr double kMeasuredHfeBound = 0.015;  // (a), relative
constexpr double kModelHfeBound = 0.03;      // (b), relative
constexpr double kModelVbeBoundV = 0.002;    // (b)
constexpr double kLoopRmsBound = 0.02;       // (c), relative
constexpr double kLoopWorstBound = 0.05;     // (c), relative
constexpr double kLoopFromA = 0.5e-3;        // (c): the points with at least this IC

struct StepProof {
    int step = 0;
    double ibTrue = 0, hfeTrue = 0, vbeTrue = 0;  // A, -, V: the card at VCE = 1 V
    double hfeMeasured = 0;                       // bjt-report's; NaN where it gave none
    bool reachable = true;  // the test circuit reaches VCE = 1 V at that IC (11.8 mA at most)
    double hfeModel = 0, vbeModel = 0;  // the fitted model at ibTrue and VCE = 1 V
};

struct LoopFigures {
    double rms = 0, worst = 0;                   // relative errors of IC
    double worstActive = 0, worstSaturated = 0;  // where VCE >= 0.5 V, and below
    int points = 0;
    int leftOut = 0;  // points with a reading the record marks lost
    QString worstAt;  // "step S point P"
};

struct ProofSetup {
    sweep::Circuit board;       // the board's true supply and resistors
    QStringList reportOptions;  // bjt-report's before the record: a circuit given in its place
};

struct CardProof {
    QJsonObject report;   // bjt-report's --json object
    sweep::Circuit read;  // the circuit bjt-report converted "Analisi 1" with
    QString fitted;       // its .model line
    std::vector<StepProof> steps;
    LoopFigures fitLoop, cardLoop;  // (c) for the fitted model and for the card itself
    QStringList errors;             // what kept a figure from being worked out
    // The bounds one figure misses, one line each.
    QStringList measuredHfeFailures() const;
    QStringList modelFailures() const;
    QStringList loopFailures() const;
    QString table(const QString& title) const;  // truth against measured and fitted
};

// Runs bjt-report --json on the record and works out every figure; a report that does not run
// or gives no model, or ngspice that does not, is an entry in `errors`.
CardProof proveCard(const QString& reportExe, const QString& recordFile, const QString& card,
                    const ProofSetup& setup = {});
