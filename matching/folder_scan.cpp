#include "matching/folder_scan.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace matching {

namespace {

// "PATH: why" as the readers put it, less the path, which the refusal names apart.
QString whyOnly(const QString& path, const QString& error) {
    const QString prefix = path + QStringLiteral(": ");
    return error.startsWith(prefix) ? error.mid(prefix.size()) : error;
}

bool near(double value, double target) {
    return std::fabs(value - target) <= kOperatingPointTolerance * std::fabs(target);
}

}  // namespace

bool scanFolder(const QString& folder, std::optional<OperatingPoint> at, const ReadFile& read,
                const ReadRecord& readRecord, FolderScan* out, QString* error) {
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("%1: no such folder").arg(folder);
        return false;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    if (!dir.isReadable()) {
        *error = QStringLiteral("%1: the folder cannot be read").arg(folder);
        return false;
    }
    FolderScan scan;
    // Records come second: their figures are taken at the point, which the part files may set.
    std::vector<std::pair<QString, QByteArray>> others;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        // A pipe, socket or device would be read until it ends, which may be never.
        if (entry.exists() && !entry.isFile()) {
            scan.refused.push_back({path, QStringLiteral("not a regular file")});
            continue;
        }
        QByteArray bytes;
        QString why;
        if (!read(path, &bytes, &why)) {
            scan.refused.push_back({path, whyOnly(path, why)});
            continue;
        }
        if (!looksLikePartFile(bytes)) {
            others.emplace_back(path, bytes);
            continue;
        }
        PartFile file;
        if (!parsePartFile(bytes, path, &file, &why)) {
            scan.refused.push_back({path, whyOnly(path, why)});
            continue;
        }
        if (!at) at = OperatingPoint{file.icMa, file.vceV};
        if (!near(file.icMa, at->icMa) || !near(file.vceV, at->vceV)) {
            scan.refused.push_back(
                {path, QStringLiteral("measured at %1 mA, %2 V, not at %3 mA, %4 V")
                           .arg(file.icMa)
                           .arg(file.vceV)
                           .arg(at->icMa)
                           .arg(at->vceV)});
            continue;
        }
        scan.parts.push_back(file.part);
    }
    if (!at) at = OperatingPoint{1, 3};  // no part file: the series' defaults
    for (const auto& [path, bytes] : others) {
        Part part;
        QString why;
        const std::optional<bool> record = readRecord(bytes, path, *at, &part, &why);
        if (!record) {
            scan.refused.push_back({path, QStringLiteral("neither a part nor a record")});
        } else if (!*record) {
            scan.refused.push_back({path, whyOnly(path, why)});
        } else {
            part.file = path;
            part.label = QFileInfo(path).completeBaseName();
            scan.parts.push_back(part);
        }
    }
    // The groups name their parts by label: a label two files give would name either.
    std::vector<Part> unique;
    for (const Part& part : scan.parts) {
        const auto same = std::find_if(unique.begin(), unique.end(),
                                       [&](const Part& p) { return p.label == part.label; });
        if (same == unique.end()) {
            unique.push_back(part);
        } else {
            scan.refused.push_back(
                {part.file,
                 QStringLiteral("%1 gives the same label, %2").arg(same->file, part.label)});
        }
    }
    scan.parts = unique;
    scan.at = *at;
    *out = scan;
    return true;
}

}  // namespace matching
