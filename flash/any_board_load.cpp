#include "flash/any_board_load.h"

#include "flash/board_kind.h"

namespace flash {
namespace {

// What a board says when its bootloader is not there or speaks at another speed.
bool noBootloaderHeard(const LoadResult& result) {
    return result.error == LoadError::NoAnswer || result.error == LoadError::ForeignAnswer;
}

}  // namespace

int anyBoardProgramBytes() { return boardKindsToTry().front().programBytes; }

LoadResult loadFirmwareOnAnyBoard(const QString& devicePath, const QByteArray& image,
                                  const ProgressFn& progress) {
    const std::vector<BoardKind> boards = boardKindsToTry();
    LoadResult result = loadFirmware(devicePath, image, boards.front(), progress);
    for (size_t i = 1; i < boards.size() && noBootloaderHeard(result); ++i) {
        // An image past a board's boot section would overwrite its bootloader.
        if (image.size() > boards[i].programBytes) break;
        const LoadResult next = loadFirmware(devicePath, image, boards[i], progress);
        // The first answer's words stand unless this bootloader did answer.
        if (!noBootloaderHeard(next)) result = next;
    }
    return result;
}

}  // namespace flash
