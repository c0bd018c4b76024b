// The figures of one or two sweeps as text: the readable summary, the JSON object and the tidy
// CSV table.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include "report/results_table.h"
#include "report/sweep.h"

namespace bjtreport {

// The readable summary of one sweep, in the window's language; `modelName` names the .model
// line. Its numbers take the decimal separator of `numbers` (the files' '.' by default; the
// user's on screen); the .model line keeps SPICE's '.' always.
QString summaryText(const Sweep& s, const QString& modelName,
                    const QLocale& numbers = QLocale::c());
// The parameters the model holds at SPICE's defaults, and why, in the window's language.
QString heldDefaultsText(const Sweep& s);
// Per-step hFE and VBE mismatch of sweep b against sweep a, in percent of a; the header names
// a, then b, in the order of their columns.
QString compareText(const Sweep& a, const Sweep& b, const QLocale& numbers = QLocale::c());

// Keys: file, steps (step, base_duty, ib_mA, vbe_V, active, ic_mA, hfe, vaf_V, vaf_sigma_V,
// early_r2, early_rms_mA, flat_points, vce_sat_V), hfe_vce_V, vce_sat_forced_gain,
// model (IS, BF, NF, VAF, TNOM, fitted, defaults, vbe_points, vbe_rms_mV, vbe_worst_mV),
// gain_group (name, hfe, ic_mA, vce_V, bands, source), spice, warnings (the fit's warnings,
// sentences; empty where there are none); each step has reason, why
// its figures are null (null where they are there), a model that could not be fitted
// model.reason; from a record also record (format,
// sweeps (number, name, state, points, grid_points, short, missing_points, missing, run,
// started, set_aside), points, readings_lost, points_with_lost_readings, sweeps_joined,
// set_aside_reason, sweep2_forward_active_points, sweep2_reason) and hfe_vs_ic (sweep,
// step, point, ic_mA, ib_mA, vbe_V, vce_V, hfe, active). From a record, model is the
// Gummel-Poon fit's: each fitted NAME beside NAME_sigma, fitted, defaults, method, points,
// chi2_per_dof, vbe_rms_mV, ic_rms_pct, ic_worst_pct, heating (detected, RTH_K_per_W,
// RTH_sigma, TAU_s, TAU_sigma, step_rise_K, sweep2_rise_K, ic_moved_pct, warning) and the
// table's own fit as table_fit; each step also heating_K. A figure the data cannot give is null.
QJsonObject sweepJson(const Sweep& s, const QString& modelName);
// Keys: steps (step, hfe_mismatch_pct, vbe_mismatch_pct, ib_mismatch_pct).
QJsonObject compareJson(const Sweep& a, const Sweep& b);

// Header "step,base_duty,ib_mA,vce_V,ic_mA", then one row per point, '.' as decimal point.
QByteArray csvTable(const ResultsTable& t);

}  // namespace bjtreport
