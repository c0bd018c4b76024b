/*
 * Turns the argument list into a MatchCommand, has the folder scanned through the caller's readers
 * and grouped, and renders the result as JSON or as an Italian summary. Parsing has to come first:
 * buildMatchReport dereferences vceV whenever icMa is set, and it is the parser that refuses one
 * without the other. runMatchCommand chains buildMatchReport and matchDocument, which a caller
 * wanting further outputs from the same report can call separately. A caller's command, report or
 * document is assigned only at the end of a successful call, so a failure leaves it as it was.
 */
#include "matching/match_command.h"

#include <QJsonDocument>
#include <cmath>

#include "matching/curve_distance.h"
#include "matching/grouping.h"
#include "matching/grouping_json.h"

namespace matching {

namespace {

bool positive(const QString& text, double* value) {
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value) && *value > 0;
}

QByteArray number(double value, int decimals) { return QByteArray::number(value, 'f', decimals); }

QByteArray summary(const MatchReport& r) {
    const Tolerances& t = r.tolerances;
    QByteArray out = "Abbinamento a IC " + QByteArray::number(r.icMa) + " mA, VCE " +
                     QByteArray::number(r.vceV) + " V: " + groupSizeName(t.groupSize).toUtf8() +
                     " entro " + QByteArray::number(t.dvbeMv) + " mV e " +
                     QByteArray::number(t.dhfePct) + " %\n";
    for (size_t g = 0; g < r.grouping.groups.size(); ++g) {
        const Group& group = r.grouping.groups[g];
        out += "Gruppo " + QByteArray::number(static_cast<qulonglong>(g + 1)) + ":";
        // Members, left-over entries and the a and b of a pair distance are all indices into
        // r.parts, so they are only meaningful with the parts of the same report.
        for (const int m : group.members) out += ' ' + r.parts[m].label.toUtf8();
        out +=
            "  ΔVBE " + number(group.dvbeMv, 3) + " mV  ΔhFE " + number(group.dhfePct, 2) + " %\n";
        // A group with no pair of curves to compare adds no line here, so groups made of part
        // files print their spreads alone.
        for (const PairDistance& d : groupCurveDistances(r.parts, group.members)) {
            out += "  curve " + r.parts[d.a].label.toUtf8() + "-" + r.parts[d.b].label.toUtf8() +
                   ": scarto RMS " + number(d.distance.rmsMa, 4) + " mA, tolto lo scarto medio " +
                   number(d.distance.rmsOffsetRemovedMa, 4) + " mA (" +
                   QByteArray::number(d.distance.points) + " punti)\n";
        }
    }
    out += "Gruppi: " + QByteArray::number(static_cast<qulonglong>(r.grouping.groups.size())) +
           (r.grouping.exact ? " (ricerca esatta)\n"
                             : " (serie grande: ricerca a finestra, non "
                               "dimostrata ottima)\n");
    if (!r.grouping.leftOver.empty()) {
        out += "Avanzano:";
        for (const int m : r.grouping.leftOver) out += ' ' + r.parts[m].label.toUtf8();
        out += '\n';
    }
    for (const Refusal& refusal : r.refused)
        out += "Scartato " + refusal.file.toUtf8() + ": " + refusal.why.toUtf8() + '\n';
    return out;
}

}  // namespace

// Options come in any order and a repeated one keeps its last value, while a second folder is an
// error. Checks that depend on several options wait until the loop has read them all.
bool parseMatchCommand(const QStringList& arguments, MatchCommand* command, QString* error) {
    MatchCommand c;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--json")) {
            c.json = true;
            continue;
        }
        if (a == QLatin1String("--csv") || a == QLatin1String("--sheet")) {
            // An empty path is refused because an empty csvPath or sheetPath means that the output
            // was not asked for. The next argument is otherwise taken as it stands, so "-" passes
            // here.
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty()) {
                *error = QStringLiteral("%1 needs a file").arg(a);
                return false;
            }
            (a == QLatin1String("--csv") ? c.csvPath : c.sheetPath) = arguments[++i];
            continue;
        }
        // Only a leading "--" marks an option, so "-x" is taken as the folder. An empty argument
        // leaves the folder empty and ends in the "no folder given" error below.
        if (!a.startsWith(QLatin1String("--"))) {
            if (!c.folder.isEmpty()) {
                *error = QStringLiteral("one folder only: %1 and %2").arg(c.folder, a);
                return false;
            }
            c.folder = a;
            continue;
        }
        // The name is checked before its value, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        const bool known = a == QLatin1String("--group") || a == QLatin1String("--dvbe") ||
                           a == QLatin1String("--dhfe") || a == QLatin1String("--ic") ||
                           a == QLatin1String("--vce");
        if (!known) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
        if (i + 1 == arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString v = arguments[++i];
        double value = 0;
        if (a == QLatin1String("--group")) {
            bool ok = false;
            // toInt fails on text such as "2.5" or "two", and the size test then refuses 1, 0 and
            // negatives.
            c.tolerances.groupSize = v.toInt(&ok);
            if (!ok || c.tolerances.groupSize < 2) {
                *error =
                    QStringLiteral("--group wants a whole number of at least 2, not %1").arg(v);
                return false;
            }
            continue;
        }
        // The four options left share one rule, so zero is refused as well: "--dvbe 0" is an
        // error, not a demand for identical parts.
        if (!positive(v, &value)) {
            *error = QStringLiteral("%1 wants a number above 0, not %2").arg(a, v);
            return false;
        }
        if (a == QLatin1String("--dvbe")) c.tolerances.dvbeMv = value;
        if (a == QLatin1String("--dhfe")) c.tolerances.dhfePct = value;
        if (a == QLatin1String("--ic")) c.icMa = value;
        if (a == QLatin1String("--vce")) c.vceV = value;
    }
    if (c.folder.isEmpty()) {
        *error = QStringLiteral("no folder given");
        return false;
    }
    // Tested while parsing, so a wrong extension is reported before any file is read or grouped.
    if (!c.sheetPath.isEmpty() && !sheetPathKnown(c.sheetPath)) {
        *error = QStringLiteral("%1: the sheet's extension must be .png or .pdf").arg(c.sheetPath);
        return false;
    }
    if (c.json && c.csvPath == QLatin1String("-")) {
        *error =
            QStringLiteral("--json and --csv - both write to standard output; give --csv a file");
        return false;
    }
    // The two differ only when exactly one was given. Both absent is valid and leaves the
    // operating point to the scan.
    if (c.icMa.has_value() != c.vceV.has_value()) {
        *error = QStringLiteral("--ic and --vce go together");
        return false;
    }
    *command = c;
    return true;
}

QString groupSizeName(int size) {
    switch (size) {
        case 2:
            return QStringLiteral("coppie");
        case 3:
            return QStringLiteral("terne");
        case 4:
            return QStringLiteral("quartetti");
        default:
            return QStringLiteral("gruppi di %1").arg(size);
    }
}

// Looks at the end of the name alone: "SHEET.PDF" passes, "sheet.pdf.txt" does not.
bool sheetPathKnown(const QString& path) {
    return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool buildMatchReport(const MatchCommand& command, const ReadFile& read,
                      const ReadRecord& readRecord, MatchReport* out, QString* error) {
    // Left empty when the command names no point. The report then takes its point from scan.at,
    // not from the command, so it states a point in both cases.
    std::optional<OperatingPoint> at;
    if (command.icMa) at = OperatingPoint{*command.icMa, *command.vceV};
    FolderScan scan;
    if (!scanFolder(command.folder, at, read, readRecord, &scan, error)) return false;
    MatchReport report;
    report.icMa = scan.at.icMa;
    report.vceV = scan.at.vceV;
    report.tolerances = command.tolerances;
    report.parts = scan.parts;
    report.refused = scan.refused;
    // Grouped from the report's own copy of the parts, since the grouping stores indices into it.
    // Reordering or removing parts afterwards would make those indices name other parts.
    report.grouping = groupParts(report.parts, report.tolerances);
    *out = report;
    return true;
}

QByteArray matchDocument(const MatchCommand& command, const MatchReport& report) {
    return command.json ? QJsonDocument(matchJson(report)).toJson(QJsonDocument::Indented)
                        : summary(report);
}

bool runMatchCommand(const MatchCommand& command, const ReadFile& read,
                     const ReadRecord& readRecord, QByteArray* out, QString* error) {
    MatchReport report;
    if (!buildMatchReport(command, read, readRecord, &report, error)) return false;
    *out = matchDocument(command, report);
    return true;
}

}  // namespace matching
