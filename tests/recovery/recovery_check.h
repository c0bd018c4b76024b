// What a parameter recovery run checks: a saved results file, run through bjt-report --json,
// against the transistor the board simulated. Shared by the runs on the simulated board and on
// the firmware harness.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct TrueTransistor {
    QString name;
    double is, bf, nf, vaf;
    // The card the board takes on its command line.
    QString card() const;
};

// The bounds: what the converter's 10 bits allow for a fit of one sweep.
constexpr double kBfTolerance = 0.05, kNfTolerance = 0.05, kVafTolerance = 0.25;
constexpr double kVbeToleranceVolts = 0.005;
// Below this VCE the collector junction conducts and takes a share of the base current, which
// a forward-only model of the input cannot give back.
constexpr double kActiveVce = 0.3;

struct Recovery {
    QJsonObject report;  // bjt-report's --json object
    QString fitted;      // "IS=... BF=... NF=... VAF=..." as fitted
    double bf = 0, nf = 0, vaf = 0, is = 0, tnom = 0;
    double worstVbeMillivolts = 0;  // over the steps out of saturation
    int vbeSteps = 0;               // how many steps that is
    QStringList failures;           // bounds missed, one line each
};

// Runs bjt-report --json on the file and checks the fit against the truth. An empty
// `failures` means every bound held; a report that does not run or gives no model is a
// failure too.
Recovery checkRecovery(const QString& reportExe, const QString& resultsFile,
                       const TrueTransistor& truth);

// One line of the recovery table: the truth against the fit.
QString recoveryLine(const TrueTransistor& truth, const Recovery& r);
