#pragma once
// The files of a series' folder sorted into parts and refusals: every part file, every record
// (read by the caller, which knows the record's format and its model), and every other file
// named under refused with why, never skipped in silence. Folders inside it are not entered.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "matching/match_report.h"
#include "matching/part_file.h"

namespace matching {

struct OperatingPoint {
    double icMa = 0;
    double vceV = 0;
};

// Reads a whole file through a size limit: true with its bytes, or false with "PATH: why".
using ReadFile = std::function<bool(const QString& path, QByteArray* bytes, QString* error)>;
// A record's figures at the operating point: nullopt when the bytes are not a record, else a
// part (its label and file set by the scan) or false with "PATH: why" in error.
using ReadRecord =
    std::function<std::optional<bool>(const QByteArray& bytes, const QString& path,
                                      const OperatingPoint& at, Part* part, QString* error)>;

struct FolderScan {
    OperatingPoint at;  // the point the parts were grouped at
    std::vector<Part> parts;
    std::vector<Refusal> refused;
};

// A part file measured more than this apart from the point (as a share of it) is refused.
constexpr double kOperatingPointTolerance = 0.01;

// The folder's files in the order of their names. `at` is the point to group at; without one it
// is the point of the first part file. A part file at another point, one that could not be
// measured, and a damaged one are refused; so is a file that is neither a part nor a record.
// Each refusal names its file and says why without the path. False with `error` only when the
// folder itself cannot be listed.
bool scanFolder(const QString& folder, std::optional<OperatingPoint> at, const ReadFile& read,
                const ReadRecord& readRecord, FolderScan* out, QString* error);

}  // namespace matching
