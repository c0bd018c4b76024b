/*
 * Keeps one fixed table of boards and answers from it by exact name, as a list of names, or as the
 * shorter list for an unnamed board.
 */
#include "flash/board_kind.h"

#include <array>

namespace flash {
namespace {

const std::array<BoardKind, 3>& kinds() {
    static const std::array<BoardKind, 3> all = {{
        {QStringLiteral("uno"), 115200, 0x7E00},
        {QStringLiteral("nano"), 115200, 0x7E00},
        {QStringLiteral("nano-old"), 57600, 0x7800},
    }};
    return all;
}

}  // namespace

std::optional<BoardKind> boardKindNamed(const QString& name) {
    for (const BoardKind& k : kinds())
        if (k.name == name) return k;
    return std::nullopt;
}

QStringList boardKindNames() {
    QStringList names;
    for (const BoardKind& k : kinds()) names << k.name;
    return names;
}

std::vector<BoardKind> boardKindsToTry() {
    // Both names must stay in the table, since the optionals are dereferenced unchecked.
    return {*boardKindNamed(QStringLiteral("uno")), *boardKindNamed(QStringLiteral("nano-old"))};
}

}  // namespace flash
