/*
 * Reads and writes the text of a part file: a fixed first line, then key=value lines ending in LF
 * or CRLF. The parser first gathers the lines into a map, refusing malformed or repeated ones, and
 * then looks up the keys it needs, so their order in the file is free and unknown keys are
 * ignored. Both directions depend on the order of kFigures and kCircuitValues, whose positions are
 * matched by hand to the fields of PartFile.
 */
#include "matching/part_file.h"

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <cmath>

namespace matching {

namespace {

const QByteArray kFirstLine = "BJT part 1";

// Every key of a measured part, each exactly once.
const char* const kFigures[] = {"ic_mA", "vce_V",       "hfe",   "hfe_sigma",
                                "vbe_V", "vbe_sigma_V", "ib_uA", "ib_sigma_uA"};

QByteArray figure(double value) { return QByteArray::number(value, 'g', 10); }

// The circuit's values, kept beside the figures by a series that states its circuit; a file
// may lack them all.
const char* const kCircuitValues[] = {"supply_V", "rc_ohm", "rb_ohm"};

}  // namespace

bool looksLikePartFile(const QByteArray& bytes) {
    // The line break is part of the test; without it a first line such as "BJT part 10" would pass
    // too.
    return bytes.startsWith(kFirstLine + '\n') || bytes.startsWith(kFirstLine + "\r\n");
}

bool parsePartFile(const QByteArray& bytes, const QString& path, PartFile* out, QString* error) {
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    if (!looksLikePartFile(bytes)) return fail(QStringLiteral("not a part file"));
    QMap<QByteArray, QByteArray> values;
    const QList<QByteArray> lines = bytes.split('\n');
    // Starts after the first line, already checked. Messages give n + 1 because people count lines
    // from 1.
    for (int n = 1; n < lines.size(); ++n) {
        const QByteArray line = lines[n].endsWith('\r') ? lines[n].chopped(1) : lines[n];
        if (line.isEmpty()) continue;
        const int equals = line.indexOf('=');
        // Refuses both a line without "=" (-1) and one with an empty key (0). The split is at the
        // first "=", so a value may itself contain one.
        if (equals <= 0) return fail(QStringLiteral("line %1 is not key=value").arg(n + 1));
        const QByteArray key = line.left(equals);
        if (values.contains(key))
            return fail(QStringLiteral("line %1 gives %2 again").arg(n + 1).arg(QString(key)));
        values.insert(key, line.mid(equals + 1));
    }
    PartFile file;
    file.part.file = path;
    // Drops only the last extension: "a.b.txt" gives "a.b". The label= line goes to seriesLabel
    // instead.
    file.part.label = QFileInfo(path).completeBaseName();
    file.seriesLabel = QString::fromUtf8(values.value("label"));
    // Must come before the figures are looked up: a failed part's file has none, and the error
    // would otherwise be a missing ic_mA instead of the real reason.
    if (values.contains("failed")) {
        return fail(QStringLiteral("not measured: %1").arg(QString::fromUtf8(values["failed"])));
    }
    double parsed[std::size(kFigures)];
    for (size_t i = 0; i < std::size(kFigures); ++i) {
        const QByteArray key = kFigures[i];
        if (!values.contains(key)) return fail(QStringLiteral("no %1").arg(QString(key)));
        bool ok = false;
        parsed[i] = values[key].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parsed[i]))
            return fail(QStringLiteral("%1 is not a number: %2")
                            .arg(QString(key), QString::fromUtf8(values[key].left(40))));
        // Every figure is a magnitude; only the scatters may be 0.
        const bool scatter =
            key.endsWith("_sigma") || key.endsWith("_sigma_V") || key.endsWith("_sigma_uA");
        // An hfe_sigma of 0 is accepted and an hfe of 0 refused; a negative value is refused for
        // either.
        if (parsed[i] < 0 || (!scatter && parsed[i] == 0))
            return fail(QStringLiteral("%1 must be above 0: %2").arg(QString(key)).arg(parsed[i]));
    }
    // The indices follow kFigures, so a key inserted or moved there has to be matched here and in
    // partFileText.
    file.icMa = parsed[0];
    file.vceV = parsed[1];
    file.part.hfe = parsed[2];
    file.part.hfeSigma = parsed[3];
    file.part.vbeV = parsed[4];
    file.part.vbeSigmaV = parsed[5];
    file.ibUa = parsed[6];
    file.ibSigmaUa = parsed[7];
    file.circuit = QString::fromUtf8(values.value("circuit")).trimmed();
    double* circuitValues[] = {&file.supplyV, &file.collectorOhms, &file.baseOhms};
    for (size_t i = 0; i < std::size(kCircuitValues); ++i) {
        const QByteArray key = kCircuitValues[i];
        // Each circuit value is optional by itself; a missing one keeps the field's default of 0.
        if (!values.contains(key)) continue;
        bool ok = false;
        *circuitValues[i] = values[key].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(*circuitValues[i]) || *circuitValues[i] <= 0)
            return fail(QStringLiteral("%1 is not a number above 0: %2")
                            .arg(QString(key), QString::fromUtf8(values[key].left(40))));
    }
    *out = file;
    return true;
}

QByteArray partFileText(const PartFile& file) {
    // Same order as kFigures, since the loop below pairs names and values by index.
    const double values[] = {file.icMa,      file.vceV,           file.part.hfe, file.part.hfeSigma,
                             file.part.vbeV, file.part.vbeSigmaV, file.ibUa,     file.ibSigmaUa};
    QByteArray out = kFirstLine + '\n';
    // A label is one line: a line break in it would end the value.
    QByteArray label = file.seriesLabel.toUtf8();
    label.replace('\n', ' ').replace('\r', ' ');
    out += "label=" + label + '\n';
    if (!file.failure.isEmpty()) {
        QByteArray why = file.failure.toUtf8();
        // The text ends here for a failed part, with no figures and no circuit.
        return out + "failed=" + why.replace('\n', ' ').replace('\r', ' ') + '\n';
    }
    for (size_t i = 0; i < std::size(kFigures); ++i)
        out += QByteArray(kFigures[i]) + '=' + figure(values[i]) + '\n';
    if (file.circuit.isEmpty()) return out;
    QByteArray circuit = file.circuit.toUtf8();
    out += "circuit=" + circuit.replace('\n', ' ').replace('\r', ' ') + '\n';
    const double circuitValues[] = {file.supplyV, file.collectorOhms, file.baseOhms};
    for (size_t i = 0; i < std::size(kCircuitValues); ++i)
        out += QByteArray(kCircuitValues[i]) + '=' + figure(circuitValues[i]) + '\n';
    return out;
}

}  // namespace matching
