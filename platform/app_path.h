#pragma once
// Where the running program lives: the configuration file is named after it and kept beside
// it, or in the user's configuration folder when the program's own cannot take it.

#include <QString>

namespace platform {

// The full path of the running executable.
QString executableFilePath();

// Tests give the program another path, so that each test has its own configuration file.
void setExecutableFilePathForTests(const QString& path);

// The path with its extension replaced by ".ini" (appended when the name has none).
QString iniPathFor(const QString& executablePath);

// Where the configuration file of the program at that path is kept: beside it when the file is
// there already or the folder can be written (a copy run from a folder); otherwise, as for an
// installed program, under the user's configuration folder ($XDG_CONFIG_HOME/bjt/), which may
// not exist yet.
QString configPathFor(const QString& executablePath);

}  // namespace platform
