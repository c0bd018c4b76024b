/*
 * Turns the bytes of a measurement record into a Part by fitting a model to it and evaluating that
 * model at the operating point. The point is checked against the measured range before the fit, so
 * a record that does not reach it is refused without fitting. The base current is then solved for,
 * and the model evaluated at it gives hFE and VBE.
 */
#include "matching/records/record_part.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/model_at_base_current.h"
#include "matching/records/base_current.h"
#include "report/analysis.h"
#include "report/gummel_poon_fit.h"
#include "report/record.h"
#include "report/results_table.h"

namespace matching {

namespace {

// Keeps the path from appearing twice when the message already starts with it.
QString prefixed(const QString& path, const QString& why) {
    return why.startsWith(path) ? why : path + QStringLiteral(": ") + why;
}

// The starting values let the first usable point replace them; a highestIcmA still at 0 means that
// there was none.
struct Reach {
    double lowestIcmA = std::numeric_limits<double>::infinity();
    double highestIcmA = 0;
    double highestVceV = 0;
};

// The forward-active currents and the VCE the record measured: where its model was fitted.
Reach reachOf(const bjtreport::Record& r) {
    Reach out;
    for (const bjtreport::RecordPoint& p : r.points) {
        if (!std::isfinite(p.icmA) || !std::isfinite(p.vceV)) continue;
        // Taken before the filter below: any finite point counts towards the largest VCE, but only
        // those from kFlatFromVce up with a positive IC count towards the currents.
        out.highestVceV = std::max(out.highestVceV, p.vceV);
        if (p.vceV < bjtreport::kFlatFromVce || !(p.icmA > 0)) continue;
        out.lowestIcmA = std::min(out.lowestIcmA, p.icmA);
        out.highestIcmA = std::max(out.highestIcmA, p.icmA);
    }
    return out;
}

}  // namespace

std::optional<bool> recordPartAt(const QByteArray& bytes, const QString& path,
                                 const OperatingPoint& at, Part* part, QString* error) {
    if (!bjtreport::looksLikeRecord(bytes)) return std::nullopt;
    bjtreport::Record record;
    try {
        record = bjtreport::parseRecord(bytes, path);
    } catch (const bjtreport::ParseError& e) {
        *error = prefixed(path, QString::fromStdString(e.what()));
        return false;
    }
    const Reach reach = reachOf(record);
    // Has to precede the range test, as lowestIcmA is still infinite in this case.
    if (reach.highestIcmA <= 0) {
        *error = prefixed(path, QStringLiteral("the record has no forward-active point"));
        return false;
    }
    // With measured currents of 0.5 to 10 mA, points from 0.45 to 11 mA are accepted.
    if (at.icMa > reach.highestIcmA * (1 + kRecordReachShare) ||
        at.icMa < reach.lowestIcmA * (1 - kRecordReachShare)) {
        *error = prefixed(path, QStringLiteral("IC %1 mA lies outside the currents it measured, "
                                               "%2 to %3 mA")
                                    .arg(at.icMa)
                                    .arg(reach.lowestIcmA, 0, 'g', 3)
                                    .arg(reach.highestIcmA, 0, 'g', 3));
        return false;
    }
    // No margin here, unlike for IC.
    if (at.vceV > reach.highestVceV) {
        *error = prefixed(path, QStringLiteral("VCE %1 V lies beyond its largest VCE, %2 V")
                                    .arg(at.vceV)
                                    .arg(reach.highestVceV, 0, 'g', 3));
        return false;
    }
    const bjtreport::Analysis analysis = bjtreport::analyse(bjtreport::recordTable(record), record);
    if (!analysis.gummelPoon.ok()) {
        const QString why =
            analysis.model.reason.isEmpty()
                ? QStringLiteral("no model could be fitted to it")
                : QStringLiteral("no model could be fitted to it: %1").arg(analysis.model.reason);
        *error = prefixed(path, why);
        return false;
    }
    const device::TransistorParams& card = analysis.gummelPoon.card;
    const std::optional<double> ibmA = baseCurrentFor(card, at.icMa, at.vceV);
    if (!ibmA) {
        *error = prefixed(path, QStringLiteral("its model reaches no IC of %1 mA at VCE %2 V")
                                    .arg(at.icMa)
                                    .arg(at.vceV));
        return false;
    }
    // The solver returns only the base current, so the model is evaluated once more for VBE. Gain
    // uses the IC from that same evaluation: 2 mA at 0.01 mA gives 200.
    const device::ModelPoint m = device::modelAtIb(card, *ibmA, at.vceV);
    Part out;
    out.hfe = m.icmA / *ibmA;
    out.vbeV = m.vbeV;
    // NaN and not 0, since 0 would read as a measured scatter of nothing.
    out.hfeSigma = std::numeric_limits<double>::quiet_NaN();
    out.vbeSigmaV = std::numeric_limits<double>::quiet_NaN();
    // Points are copied in record order without the filters of reachOf, so the curve also holds
    // those at low VCE.
    for (const bjtreport::RecordPoint& p : record.points)
        if (p.sweep == 1) out.curve.push_back({p.step, p.point, p.icmA});
    *part = out;
    return true;
}

}  // namespace matching
