#pragma once
// A small file read whole and rewritten in place, for files that people edit by hand: reading
// never blocks and never takes more than a bound, whatever the path names (a FIFO without a
// writer, a link to /dev/full, a huge file).

#include <QByteArray>
#include <QString>

namespace platform {

enum class SmallFileRead {
    Missing,  // no file at the path (or no folder on the way)
    Read,     // a regular file of at most the limit, read whole
    Refused,  // something is there but was not read: not a regular file, larger than the
              // limit, or not readable
};

// Reads the file at path (a symbolic link is followed) into *bytes when it is a regular file
// of at most limit bytes; otherwise *bytes is left empty. Does not open anything but a
// regular file, so that no device sees an opening.
SmallFileRead readSmallFile(const QString& path, qint64 limit, QByteArray* bytes);

// Overwrites the regular file at path with bytes, without a temporary file: only the bytes
// from the first one that differs are written, then the file is cut to its new length and
// synced. A crash in the middle can leave the new bytes up to some point followed by the
// old ones, or, when the new content is shorter, the new content followed by the old file's
// last bytes. False when the file is not a regular file of at most limit bytes or cannot be
// written.
bool overwriteInPlace(const QString& path, const QByteArray& bytes, qint64 limit);

}  // namespace platform
