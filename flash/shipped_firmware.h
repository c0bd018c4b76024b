// Where the board firmware that ships with the program lies: the Intel HEX image the build puts
// beside the executables, or, once installed, the one in the install's data folder.
#pragma once

#include <QString>

namespace flash {

// The image's file name, beside the executables and in the data folder alike.
inline constexpr const char* kShippedFirmwareName = "bjt-firmware.hex";

// The shipped image beside the running executable, else in the data folder the build was
// configured to install into; empty when neither holds it.
QString shippedFirmwarePath();
// The same search in the two folders given.
QString shippedFirmwarePath(const QString& executableDir, const QString& dataDir);

}  // namespace flash
