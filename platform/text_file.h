#pragma once
// Writing a text, line by line, to a file, as the platform's memo lines save themselves.

#include <QByteArray>
#include <QString>

namespace platform {

// Writes text as UTF-8 with every line ended by the system's line end ('\n' here, "\r\n" on
// Windows), including the last one; an empty text makes an empty file. The file is replaced
// atomically: a temporary file beside it is written and then renamed, so a failure at any
// point leaves the old file, or no file, as it was. Raises EFCreateError, naming the path
// and the system's reason, when the file cannot be written.
void saveTextToFile(const QString& path, const QString& text);

// Writes the bytes as they are, replaced atomically and failing as saveTextToFile does.
void saveBytesToFile(const QString& path, const QByteArray& bytes);

}  // namespace platform
