/*
 * Turns a match report into one JSON object. The grouping refers to parts by index; these become
 * labels on the way out, so a reader ties groups to parts by label, which works only while labels
 * are unique. Curve distances are not stored in the report but computed here, group by group, from
 * the parts' curves.
 */
#include "matching/grouping_json.h"

#include <QJsonArray>
#include <cmath>

#include "matching/curve_distance.h"

namespace matching {

namespace {

// JSON has no NaN or infinity: such a value is written as null, and its key stays present.
QJsonValue number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// The order of the indices is kept, and each must be valid in parts.
QJsonArray labels(const std::vector<Part>& parts, const std::vector<int>& indices) {
    QJsonArray out;
    for (const int i : indices) out.append(parts[i].label);
    return out;
}

}  // namespace

QJsonObject matchJson(const MatchReport& report) {
    QJsonArray parts;
    for (const Part& p : report.parts) {
        parts.append(QJsonObject{{"label", p.label},
                                 {"hfe", number(p.hfe)},
                                 {"vbe_V", number(p.vbeV)},
                                 {"hfe_sigma", number(p.hfeSigma)},
                                 {"vbe_sigma_V", number(p.vbeSigmaV)},
                                 {"file", p.file}});
    }
    QJsonArray groups;
    for (const Group& g : report.grouping.groups) {
        QJsonObject group{{"parts", labels(report.parts, g.members)},
                          {"dvbe_mV", number(g.dvbeMv)},
                          {"dhfe_pct", number(g.dhfePct)}};
        // Only where two members came from whole records: a series of part files reads as
        // it always did.
        QJsonArray curves;
        // The a and b of a pair are indices into the series, not positions in the group, so they
        // address report.parts directly. Four members give at most 6 pairs, fewer when some share
        // no finite point.
        for (const PairDistance& d : groupCurveDistances(report.parts, g.members)) {
            curves.append(QJsonObject{
                {"parts", QJsonArray{report.parts[d.a].label, report.parts[d.b].label}},
                {"points", d.distance.points},
                {"curve_rms_mA", number(d.distance.rmsMa)},
                {"curve_rms_offset_removed_mA", number(d.distance.rmsOffsetRemovedMa)}});
        }
        if (!curves.isEmpty()) group.insert(QStringLiteral("curves"), curves);
        groups.append(group);
    }
    QJsonArray refused;
    for (const Refusal& r : report.refused)
        refused.append(QJsonObject{{"file", r.file}, {"why", r.why}});
    // At this level dvbe_mV and dhfe_pct are the tolerances asked for; under the same keys a group
    // carries its measured figures.
    return QJsonObject{{"ic_mA", number(report.icMa)},
                       {"vce_V", number(report.vceV)},
                       {"dvbe_mV", number(report.tolerances.dvbeMv)},
                       {"dhfe_pct", number(report.tolerances.dhfePct)},
                       {"parts", parts},
                       {"groups", groups},
                       {"left_over", labels(report.parts, report.grouping.leftOver)},
                       {"refused", refused}};
}

}  // namespace matching
