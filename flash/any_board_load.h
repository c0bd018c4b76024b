// A load into a board that nobody named: each of boardKindsToTry() in turn, as long as no
// bootloader has answered.
#pragma once

#include <QByteArray>
#include <QString>

#include "flash/firmware_loader.h"

namespace flash {

// The most an image for such a load may take: the first board's program area.
int anyBoardProgramBytes();

// Loads `image` as loadFirmware() does, at the first board's speed; when nothing answers
// there or what answers is no bootloader (NoAnswer, ForeignAnswer), at the next board's,
// provided the image fits that board's program area. The first board's result stands unless
// a later board's bootloader answered; progress starts again at Connecting for each board.
LoadResult loadFirmwareOnAnyBoard(const QString& devicePath, const QByteArray& image,
                                  const ProgressFn& progress = {});

}  // namespace flash
