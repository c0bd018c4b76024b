#pragma once
// What the program bjt needs to find this board: a port number that its configuration's
// section "Ports" names for the board's link, and that port stored as the one to open at
// start. Read and written through the program's own configuration code, so the file gets
// exactly what the program would write, and every other byte of it stays.

#include <QString>

namespace bjtsim {

struct BoardConnection {
    int comNumber = 0;    // 0: every listed port is named for another device already
    QString device;       // the link's absolute path
    bool stored = false;  // the file holds all of it already: the program opens the board
};

// The configuration file that the program bjt beside this executable reads: beside it or in
// the user's configuration folder, as the program itself decides.
QString programConfigPath(const QString& boardSimExecutable);

// The port for the link: the one the file's section "Ports" names for it already, else the
// lowest of those the program lists that the section leaves unnamed.
BoardConnection connectionFor(const QString& iniPath, const QString& linkPath);

// The lines to add to the file, as they stand in it.
QString connectionLines(const BoardConnection& connection);

// Adds or replaces the section "Ports"'s entry and the keys "ComPort" and "Opened" of
// "ArduSerCom", in one save: the file has all of them afterwards or is left as it was. The
// user's configuration folder is made when missing. Raises platform::EIniFileException
// "Unable to write to %s" when the file cannot be written.
void writeConnection(const QString& iniPath, const BoardConnection& connection);

}  // namespace bjtsim
