// The Intel HEX reader for firmware images: data records with their extended addresses, every
// checksum checked, the image laid out from address 0 with the gaps erased (0xFF).
#pragma once

#include <QByteArray>
#include <QString>

namespace flash {

struct HexImage {
    QByteArray bytes;  // from address 0 to the last byte the file gives; gaps are 0xFF
    QString error;     // empty when the file was read whole
    bool ok() const { return error.isEmpty(); }
};

// Reads the text of a HEX file. Fails on the first line that is not a record (with its number
// and why: a character, its length, its checksum, a record type), on data past `maxBytes`, on
// a file with no data or no end record.
HexImage readIntelHex(const QByteArray& text, int maxBytes);

}  // namespace flash
