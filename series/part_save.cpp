/*
 * Derives a part's file path from its label and writes a measurement's result there. savePartFile
 * takes the finished path, fills a matching::PartFile with either the figures and their circuit or
 * a failure text, and has it written whole.
 */
#include "series/part_save.h"

#include <QDir>
#include <QFileInfo>

#include "matching/part_file.h"
#include "platform/save_file.h"

namespace series {

QString partFilePath(const QString& folder, const QString& label) {
    QString name = label.trimmed();
    for (QChar& c : name) {
        // Separators would lead into another folder: "A/3" becomes "A_3.txt".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    // A blank label would leave a bare ".txt"; it becomes "_.txt", as do "." and "..".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return QDir(folder).filePath(name + QStringLiteral(".txt"));
}

bool savePartFile(const QString& path, const QString& label, const PointResult& result,
                  const PartCircuit& circuit, QString* reason) {
    matching::PartFile file;
    file.seriesLabel = label;
    // Only the last suffix goes, so "T1.5.txt" gives "T1.5"; seriesLabel keeps the label as typed,
    // before any replacement.
    file.part.label = QFileInfo(path).completeBaseName();
    file.icMa = result.target.icMa;
    file.vceV = result.target.vceV;
    if (result.outcome == Outcome::Measured) {
        file.part.hfe = result.hfe.value;
        file.part.hfeSigma = result.hfe.sigma;
        file.part.vbeV = result.vbeV.value;
        file.part.vbeSigmaV = result.vbeV.sigma;
        file.ibUa = result.ibUa.value;
        file.ibSigmaUa = result.ibUa.sigma;
        file.circuit = circuitFileText(circuit.source);
        file.supplyV = circuit.circuit.supplyVolts;
        file.collectorOhms = circuit.circuit.collectorOhms;
        file.baseOhms = circuit.circuit.baseOhms;
    } else {
        // The target set above is kept with the failure, while the figures stay at their defaults.
        file.failure = outcomeFileWhy(result.outcome);
    }
    return platform::replaceFileWhole(path, matching::partFileText(file), QIODevice::NotOpen,
                                      reason);
}

}  // namespace series
