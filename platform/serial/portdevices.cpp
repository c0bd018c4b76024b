/*
 * Maps a port number to a device path; numbers above 16 resolve only when the configuration names
 * them, as the default is empty.
 */
#include "portdevices.h"

#include "../apppath.h"
#include "../inifile.h"
#include "serialdevice.h"

namespace platform {

QString devicePathFor(int comNumber) {
    if (comNumber < 1) return QString();
    const IniFile ini(iniPathFor(executableFilePath()));
    const QString named =
        ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(comNumber), QString());
    return named.isEmpty() ? defaultDevicePath(comNumber) : named;
}

}  // namespace platform
