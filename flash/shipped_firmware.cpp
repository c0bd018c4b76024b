#include "flash/shipped_firmware.h"

#include <QDir>
#include <QFileInfo>

#include "platform/app_path.h"

namespace flash {

QString shippedFirmwarePath() {
    return shippedFirmwarePath(QFileInfo(platform::executableFilePath()).absolutePath(),
                               QStringLiteral(BJT_DATA_DIR));
}

QString shippedFirmwarePath(const QString& executableDir, const QString& dataDir) {
    // Beside the executable first: a build run from its tree must not load an older
    // installed image.
    for (const QString& dir : {executableDir, dataDir}) {
        if (dir.isEmpty()) continue;
        const QFileInfo hex(QDir(dir).filePath(QLatin1String(kShippedFirmwareName)));
        if (hex.isFile()) return hex.absoluteFilePath();
    }
    return {};
}

}  // namespace flash
