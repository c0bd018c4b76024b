// A HEX file read from disk, or from whatever the path names, through a bound on its size.
#pragma once

#include <QString>

#include "flash/intel_hex.h"

namespace flash {

// A HEX image of the 32 KB chip is under 100 KB of text: a file longer than this is no image
// of it, and reading stops there.
inline constexpr qint64 kHexFileLimit = 1024 * 1024;

// Reads the file at path (a regular file, a FIFO, a device) as readIntelHex does. Never
// takes more than `limit` bytes: a longer input (a huge file, /dev/zero, a FIFO that never
// ends) is refused once the limit is passed. Every error names the path: "<path>: line 3:
// checksum mismatch", "cannot read <path>: <why>".
HexImage readIntelHexFile(const QString& path, int maxBytes, qint64 limit = kHexFileLimit);

}  // namespace flash
