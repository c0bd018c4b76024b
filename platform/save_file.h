#pragma once
// Replacing a file whole: the one way every save of the program reaches the disk.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace platform {

// Replaces the file at path with bytes, or leaves it as it was. The bytes go to a temporary
// file beside it, every write checked and the file flushed; only a file written in full is
// renamed over the old one. On any failure (a full disk, a folder that cannot take the file)
// the temporary file is removed, whatever was at path stays byte for byte, and the result is
// false with the system's reason ("No space left on device") in *reason. textMode is
// QIODevice::Text for a text whose '\n' become the system's line end, else NotOpen.
bool replaceFileWhole(const QString& path, const QByteArray& bytes, QIODevice::OpenMode textMode,
                      QString* reason);

}  // namespace platform
