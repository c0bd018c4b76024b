/*
 * Matches the board's link with a COM number in the program's configuration. connectionFor() only
 * reads and picks the number; its result then goes to connectionLines() for text or to
 * writeConnection() for saving. Neither of these checks comNumber, so the caller must rule out 0
 * first.
 */
#include "sim/board_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "platform/app_path.h"
#include "platform/inifile.h"
#include "platform/serial/port_devices.h"

namespace bjtsim {
namespace {

const QString kPorts = QStringLiteral("Ports");
const QString kLink = QStringLiteral("ArduSerCom");

QString portKey(int n) { return QStringLiteral("COM%1").arg(n); }

}  // namespace

QString programConfigPath(const QString& boardSimExecutable) {
    const QString program =
        QFileInfo(boardSimExecutable).absoluteDir().filePath(QStringLiteral("bjt"));
    return platform::configPathFor(program);
}

BoardConnection connectionFor(const QString& iniPath, const QString& linkPath) {
    BoardConnection connection;
    connection.device = QFileInfo(linkPath).absoluteFilePath();
    const platform::IniFile ini(iniPath);
    QSet<int> named;
    const platform::PortDeviceNames names =
        platform::portDeviceNamesFrom(ini.ReadSectionValues(kPorts));
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int n = it.key();
        if (n > platform::kMaxComPorts) continue;
        // Both sides are absolute paths compared as text, and symbolic links are not resolved: the
        // link's own path counts, not the device it points to.
        if (QFileInfo(it.value()).absoluteFilePath() == connection.device) {
            connection.comNumber = n;
            // A missing key reads as 0, which matches no port and counts as not opened.
            connection.stored = ini.ReadInteger(kLink, QStringLiteral("ComPort"), 0) == n &&
                                ini.ReadInteger(kLink, QStringLiteral("Opened"), 0) != 0;
            return connection;
        }
        named.insert(n);
    }
    // With COM1 and COM2 named for other devices this yields 3; with every number taken, comNumber
    // stays 0.
    for (int n = 1; n <= platform::kMaxComPorts && connection.comNumber == 0; ++n)
        if (!named.contains(n)) connection.comNumber = n;
    return connection;
}

QString connectionLines(const BoardConnection& connection) {
    // The four-string arg() fills %1 to %4 in one pass, leaving %5 for the number.
    return QStringLiteral("[%1]\n%2=%3\n[%4]\nComPort=%5\nOpened=1\n")
        .arg(kPorts, portKey(connection.comNumber), connection.device, kLink)
        .arg(connection.comNumber);
}

void writeConnection(const QString& iniPath, const BoardConnection& connection) {
    // A folder that cannot be made shows as the file that cannot be written.
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    platform::IniFile ini(iniPath);
    ini.WriteStrings({{kPorts, portKey(connection.comNumber), connection.device},
                      {kLink, QStringLiteral("ComPort"), QString::number(connection.comNumber)},
                      {kLink, QStringLiteral("Opened"), QStringLiteral("1")}});
}

}  // namespace bjtsim
