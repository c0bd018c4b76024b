// One input of the report, a file, a device or a FIFO, read whole through one size limit, as
// bjt-report and the report window read every file they are given.
#pragma once

#include <QByteArray>
#include <QString>

namespace bjtreport {

// Far above any real input (a whole record is about 45 KB, the results text 8 KB), far below
// what would strain the memory of the reader or its parsers.
constexpr qint64 kMaxInputBytes = 4 * 1024 * 1024;

// The bytes at `path` read to their end; false with `error` ("PATH: why") when it cannot be
// opened or read, or holds more than `limit` bytes, in which case no more than `limit` plus
// one chunk is ever read (a device that never ends, such as /dev/zero, is refused as well).
bool readInputFile(const QString& path, QByteArray* bytes, QString* error,
                   qint64 limit = kMaxInputBytes);

}  // namespace bjtreport
