// The stored configuration of the board link: the last port and whether it was open, and
// the device files that the section "Ports" names for port numbers.

#include <QDir>
#include <QFileInfo>

#include "link/uardusercom.h"
#include "platform/inifile.h"
#include "platform/serial/port_devices.h"

namespace {
const QString kSection = QStringLiteral("ArduSerCom");
}  // namespace

void TFormArduSerCom::readPortDevices(const QString& path) {
    const platform::IniFile ini(path);
    AfComPort1->setDeviceNames(
        platform::portDeviceNamesFrom(ini.ReadSectionValues(QStringLiteral("Ports"))));
}

void TFormArduSerCom::RdCfgFromIni(const QString& path) {
    const platform::IniFile ini(path);
    AfComPort1->ClosePort();
    // A stored port that cannot be restored is no reason to bother the user at start.
    try {
        const int port =
            ini.ReadInteger(kSection, QStringLiteral("ComPort"), AfComPort1->ComNumber());
        AfComPort1->setComNumber(static_cast<uint16_t>(port));
        selectPort(AfComPort1->ComNumber());
        if (ini.ReadInteger(kSection, QStringLiteral("Opened"), 0) != 0)
            AfComPort1->OpenPort();
        else
            AfComPort1->ClosePort();
    } catch (const std::exception&) {
    }
}

void TFormArduSerCom::WrCfgToIni(const QString& path) {
    // The user's configuration folder may not exist before the first save; a folder that
    // cannot be made shows as the file that cannot be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::IniFile ini(path);
    ini.WriteInteger(kSection, QStringLiteral("ComPort"), AfComPort1->ComNumber());
    ini.WriteString(kSection, QStringLiteral("Opened"),
                    AfComPort1->IsOpen() ? QStringLiteral("1") : QStringLiteral("0"));
}
