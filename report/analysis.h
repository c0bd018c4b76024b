// Figures of one output-characteristics sweep: per base step the base current, hFE at a stated
// VCE, VCE(sat) at a stated forced gain and the Early voltage of the flat region; a Gummel-Poon
// model fitted to the whole table, and its card; the card a report shows; the BC547 gain group.
// Pure arithmetic on a parsed table: any finite table gives figures (a figure the data cannot
// give is NaN), never an exception.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "device/spice_parameters.h"
#include "report/gummel_poon_fit.h"
#include "report/record.h"
#include "report/results_table.h"
#include "report/spice_model_name.h"
#include "report/stated_conditions.h"
#include "sweep/sweep_grid.h"

namespace bjtreport {

using device::thermalVoltage;

struct StepFigures {
    int step = 0;
    int baseDuty = 0;
    double ibmA = 0;      // measured, at collector drive 250
    double vbeV = 0;      // measured, at the same point
    bool active = false;  // that point lies in the flat region, so IB and VBE hold along it
    int flatPoints = 0;   // points with VCE >= kFlatFromVce that the figures below use
    int flatLeftOut = 0;  // points of the flat region left out, far off the step's line
    double flatFromV = 0, flatToV = 0;    // VCE span of those points
    double slopemS = 0, interceptmA = 0;  // IC = intercept + slope * VCE over the flat region
    double earlyR2 = 0;                   // coefficient of determination of that line
    double earlyRmsmA = 0;                // RMS distance of the points from it
    double vafV = 0;       // Early voltage of this step alone (SPICE's VAF, from VBC = 0)
    double vafSigmaV = 0;  // its one-sigma uncertainty from the slope's standard error
    double icmA = 0;       // IC at kHfeVce: the step's amplitude with the shared Early slope
    double hfe = 0;        // icmA / ibmA
    double vceSatV = 0;    // VCE where IC = kSatForcedGain * IB, between two measured points
    // Why the step's figures are missing (its last point not measured, a channel without a
    // reply, saturated at its last point); empty where they are there.
    QString reason;
};

struct GainBand {
    const char* name;
    double low, high;
};
// BC547A/B/C hFE classification at IC = 2 mA, VCE = 5 V (onsemi BC546/D and the Fairchild,
// NXP and Diotec BC547 datasheets agree on these limits).
extern const GainBand kGainBands[3];
extern const char* const kGainBandSource;

struct GainGroup {
    double hfe = 0;  // at IC = 2 mA, VCE = 5 V, from the printed model (a record's Gummel-Poon)
    QString name;    // "A", "B", "C", "A/B" or "B/C" in an overlap, "below A", "above C", "-"
};

struct ModelFit {
    double is = 0, bf = 0, nf = 0, vaf = 0;  // A, -, -, V; NaN where the data gave none
    double tnomC = kTnomC;
    int vbePoints = 0;                    // active row-0 points behind NF and IS
    int gainSteps = 0;                    // active steps behind BF
    int earlySteps = 0;                   // steps behind VAF
    double vbeRmsmV = 0, vbeWorstmV = 0;  // model VBE at the measured IB against the measured VBE
    QString reason;                       // why there is no model, where !valid()
    // The four values on a card, SPICE's defaults for the rest, at tnomC; where valid().
    device::TransistorParams card = device::spiceDefaultCard(kTnomC);
    bool valid() const;  // every parameter finite and positive
    double vt() const { return thermalVoltage(tnomC); }
};

struct Analysis {
    std::vector<StepFigures> steps;  // kSteps of them
    ModelFit model;
    GainGroup group;
    GummelPoonFit gummelPoon;  // from a record's points; not ok() for the results text
};

// The figures of a table; `circuit` is the one its currents were converted with (a count of
// IC sets how far a point may lie off its line before it is taken for a lost reading).
Analysis analyse(const ResultsTable& table, const sweep::Circuit& circuit = {});
// The same from a record's table, and the Gummel-Poon model fitted to its every point, started
// from the table's model.
Analysis analyse(const ResultsTable& table, const Record& record);
// A record's Gummel-Poon fit into the analysis, and the gain group read off the card shown.
void takeGummelPoon(Analysis& a, GummelPoonFit fit);

// The one model a report shows of a sweep, in its summary, JSON, plots, gain group and window:
// the record's Gummel-Poon fit where it is ok(), else the table's where it is valid().
enum class ShownModel { GummelPoon, Table, None };
ShownModel shownModel(const Analysis& a);
// That model's card; null where there is none.
const device::TransistorParams* shownCard(const Analysis& a);
// The shown card's `.model` line, or the line that says why there is none.
QString shownModelLine(const Analysis& a, const QString& name);

// A SPICE model name after a results file: its name without the last extension, each
// character other than an ASCII letter, a digit or '_' made '_', a 'Q' before a leading digit
// or '_'; "QFIT" where no letter or digit is left.
QString modelNameFromFile(const QString& path);
// The model names of the sweeps read from `files` (one or two): `name` for each when it is not
// blank, else each after its file; a second name the same as the first (SPICE ignores case)
// gets "_2", so NAME and NAME_2.
QStringList modelNames(const QStringList& files, const QString& name);

// ".model NAME NPN(IS=... BF=... NF=... VAF=... TNOM=...)", NAME as spiceModelName makes it.
QString spiceModelLine(const ModelFit& m, const QString& name);

}  // namespace bjtreport
