/*
 * Writes a grouping as CSV bytes, with one function making the rows of grouped and left-over parts
 * alike so that the columns stay the same.
 */
#include "matching/grouping_csv.h"

#include <cmath>

namespace matching {

namespace {

QByteArray field(const QString& text) {
    QByteArray out = text.toUtf8();
    // The inner quotes are doubled before the outer pair goes on, or that pair would be doubled
    // too: a"b becomes "a""b".
    if (out.contains(',') || out.contains('"') || out.contains('\n') || out.contains('\r'))
        out = '"' + out.replace('"', "\"\"") + '"';
    return out;
}

// A value that is not finite gives an empty field, and the row keeps its commas.
QByteArray figure(double value, int decimals) {
    return std::isfinite(value) ? QByteArray::number(value, 'f', decimals) : QByteArray();
}

QByteArray row(const QByteArray& group, const Part& p, const QByteArray& dvbe,
               const QByteArray& dhfe) {
    return group + ',' + field(p.label) + ',' + figure(p.hfe, 2) + ',' + figure(p.vbeV, 5) + ',' +
           dvbe + ',' + dhfe + '\n';
}

}  // namespace

QByteArray groupsCsv(const std::vector<Part>& parts, const Grouping& grouping) {
    QByteArray out = "group,label,hfe,vbe_V,dvbe_mV,dhfe_pct\n";
    for (size_t g = 0; g < grouping.groups.size(); ++g) {
        const Group& group = grouping.groups[g];
        for (const int m : group.members) {
            out += row(QByteArray::number(static_cast<qulonglong>(g + 1)), parts[m],
                       figure(group.dvbeMv, 3), figure(group.dhfePct, 2));
        }
    }
    // Empty arrays still leave their commas, as in: ,T7,210.00,0.65000,,
    for (const int m : grouping.leftOver) out += row({}, parts[m], {}, {});
    return out;
}

}  // namespace matching
