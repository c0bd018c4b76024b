// Saves the configuration file with the INI class again and again, as "OK" does (read the
// file, write the key), flipping "ComPort" of section "ArduSerCom" between 1 and 1001, until it
// is killed. Prints "saving" once, when it starts.
#include <cstdio>

#include "platform/inifile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bjt_ini_saver <file>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::puts("saving");
    std::fflush(stdout);
    for (unsigned i = 1;; ++i) {
        platform::IniFile ini(path);
        ini.WriteInteger(QStringLiteral("ArduSerCom"), QStringLiteral("ComPort"), i % 2 ? 1001 : 1);
    }
}
