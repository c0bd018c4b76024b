// What the Gummel-Poon fit gives: the card, each fitted value with its one-sigma uncertainty,
// how the model meets the record's points and what its self-heating did to them.
#pragma once

#include <QStringList>
#include <vector>

#include "device/transistor.h"

namespace bjtreport {

// One fitted value; sigma is its one-sigma uncertainty (NaN where it was held).
struct FittedValue {
    const char* name = "";  // SPICE's name, also the JSON key
    double value = 0, sigma = 0;
    bool fitted = false;
};

struct GummelPoonFit {
    device::TransistorParams card;    // fitted values, the rest at SPICE's defaults; at kTnomC
    std::vector<FittedValue> values;  // IS NF BF ISE NE IKF VAF RE BR, then XTB where heated
    int points = 0;                   // record points behind the fit
    int saturatedPoints = 0;          // of them below VCE 0.5 V, behind BR
    int residuals = 0;
    double chi2PerDof = 0;  // the weighted residuals' variance over every point behind the fit
    // The same over the forward-active points alone, which scales the sigmas of the values
    // fitted to them (all but BR's).
    double forwardChi2PerDof = 0;
    double vbeRmsmV = 0;  // model VBE at the measured IB, VCE against the measured VBE
    double icRmsPct = 0;  // model IC at the measured IB, VCE against the measured IC
    double icWorstPct = 0;
    // Self-heating: kept when the data shows it (RTH beyond five sigma).
    bool heated = false;
    FittedValue rth{"RTH", 0, 0, false}, tau{"TAU", 0, 0, false};  // K/W, s
    std::vector<double> stepRiseK;  // junction rise at each step's last point (NaN: none)
    double sweepTwoRiseK = 0;       // the highest rise along "Analisi 2"
    double heatingIcPct = 0;        // worst change of IC the rise makes at a point
    int heatingStep = -1, heatingPoint = 0, heatingSweep = 0;  // where
    // Parameters the data pushed past their physical limit, held there at a cost in chi^2
    // ("NE": its recombination diode held out; "RE": held at 0).
    QStringList pastLimit;
    bool ok() const { return points > 0 && !values.empty(); }
    const FittedValue* value(const char* name) const;
};

}  // namespace bjtreport
