#pragma once
// Where the running program lives: the configuration file is named after it.

#include <QString>

namespace platform {

// The full path of the running executable.
QString executableFilePath();

// Tests give the program another path, so that each test has its own configuration file.
void setExecutableFilePathForTests(const QString& path);

// The path with its extension replaced by ".ini" (appended when the name has none).
QString iniPathFor(const QString& executablePath);

}  // namespace platform
