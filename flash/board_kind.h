// The boards whose bootloader the loader speaks to: the line speed of their bootloader and the
// flash below it that a program may take.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace flash {

struct BoardKind {
    QString name;      // as the command line names it
    int baud;          // the bootloader's speed; the firmware itself always runs at 115200
    int programBytes;  // the application flash below the boot section
};

// uno and nano (optiboot, 512-byte boot section), nano-old (ATmegaBOOT, 2 KB).
std::optional<BoardKind> boardKindNamed(const QString& name);
QStringList boardKindNames();

// The boards a load tries, in this order, when nobody says which it is: an Uno's bootloader
// (optiboot, also in new Nanos), then the old Nano's (ATmegaBOOT), at its own speed.
std::vector<BoardKind> boardKindsToTry();

}  // namespace flash
