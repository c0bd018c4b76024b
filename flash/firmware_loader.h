// Loads a firmware image into an ATmega328P board through its serial bootloader, speaking
// STK500v1 as optiboot (Uno, Nano) and ATmegaBOOT (old Nano) understand it: restart the board,
// sync within the bootloader's listening window, check the chip, write the pages, read them
// back, leave, and see the new program start and answer. Blocking, on the calling thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "flash/board_kind.h"

namespace flash {

enum class LoadError {
    None,
    NoSuchPort,      // the device does not exist
    PortDenied,      // this user may not read and write it
    PortBusy,        // another program holds it
    PortUnusable,    // not a serial device, or the opening or a line setting failed
    NoAnswer,        // nothing came back: no board, or a board without a bootloader
    FirmwareAnswer,  // the board runs the BJT firmware instead of its bootloader
    ForeignAnswer,   // bytes that no bootloader sends
    WrongChip,       // a bootloader, but not an ATmega328P's signature
    LostBootloader,  // the bootloader stopped answering in the middle
    VerifyMismatch,  // a page read back differs from what was written
    NoNewProgram,    // written and verified, but the new program did not start and answer
    LostBoard,       // written and verified, then the board went away as the new program started
};

struct LoadResult {
    LoadError error = LoadError::None;
    QString message;  // one line saying what happened, for the user
    int bytes = 0;    // bytes written and verified
    bool ok() const { return error == LoadError::None; }
};

struct LoadProgress {
    enum Phase { Connecting, Writing, Verifying, Starting } phase;
    int done;   // bytes of this phase so far
    int total;  // bytes of the image
};
using ProgressFn = std::function<void(const LoadProgress&)>;

// The flash page of the ATmega328P; a page is the bootloader's unit of writing.
inline constexpr int kPageBytes = 128;

// Loads `image` (from address 0) into the board at `devicePath`. Every failure ends within a
// few seconds with its own LoadError and message; the port is closed on return.
LoadResult loadFirmware(const QString& devicePath, const QByteArray& image, const BoardKind& board,
                        const ProgressFn& progress = {});

}  // namespace flash
