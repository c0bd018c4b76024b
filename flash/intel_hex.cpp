/*
 * Turns HEX text into one flat byte array in a single pass over the lines. A line must pass the
 * shape, digit, length and checksum tests before its type is acted on, so the later steps can
 * index the record. Only the image, the address base and the end flag carry over between lines.
 * The first failure returns an empty image with its message.
 */
#include "flash/intel_hex.h"

#include <QList>
#include <cctype>
#include <cstdint>

namespace flash {
namespace {

enum RecordType {
    kData = 0,
    kEnd = 1,
    kSegment = 2,
    kStartSegment = 3,
    kLinear = 4,
    kStartLinear = 5
};

HexImage failed(int line, const QString& why) {
    return {QByteArray(), QStringLiteral("line %1: %2").arg(line).arg(why)};
}

}  // namespace

HexImage readIntelHex(const QByteArray& text, int maxBytes) {
    QByteArray image;
    uint32_t base = 0;
    bool ended = false;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        // Trimming also drops the CR of CRLF line ends; blank lines are skipped even after the end
        // record.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        if (ended) return failed(number, QStringLiteral("a record after the end record"));
        if (line[0] != ':') return failed(number, QStringLiteral("not a record (no ':')"));
        const QByteArray hex = line.mid(1);
        // Ten digits make the five bytes of an empty record: length, two of address, type and
        // checksum.
        if (hex.size() % 2 != 0 || hex.size() < 10)
            return failed(number, QStringLiteral("a record of %1 digits").arg(hex.size()));
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return failed(number, QStringLiteral("'%1' is no hex digit").arg(QChar(c)));
        }
        const QByteArray record = QByteArray::fromHex(hex);
        const auto at = [&record](int k) { return static_cast<uint8_t>(record[k]); };
        const int length = at(0);
        if (record.size() != length + 5)
            return failed(number, QStringLiteral("the record says %1 data bytes but holds %2")
                                      .arg(length)
                                      .arg(record.size() - 5));
        uint8_t sum = 0;
        for (char b : record) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
        // The checksum byte brings the sum to 0 modulo 256: in 00 00 00 01 FF, 0x01 + 0xFF wraps
        // to 0.
        if (sum != 0) return failed(number, QStringLiteral("checksum mismatch"));
        const uint32_t offset = (uint32_t(at(1)) << 8) | at(2);
        const QByteArray data = record.mid(4, length);
        switch (at(3)) {
            case kData: {
                // In 64 bits: an extended address near 4 GiB plus the offset must not wrap
                // back into the image.
                const uint64_t address = uint64_t(base) + offset;
                // A negative maxBytes would turn huge in the unsigned comparison, so it is refused
                // first. Passing this test also means the int conversions below fit.
                if (maxBytes < 0 || address + uint64_t(length) > uint64_t(maxBytes))
                    return failed(number, QStringLiteral("data at 0x%1, past the %2 bytes a "
                                                         "program may take")
                                              .arg(address, 4, 16, QChar('0'))
                                              .arg(maxBytes));
                const int end = int(address) + length;
                // Records may come in any order: with 16 bytes held, 16 more at 0x20 give end 48,
                // so 32 bytes of 0xFF are appended and the last 16 replaced. Overlapping data
                // overwrites what came earlier.
                if (image.size() < end) image.append(QByteArray(end - image.size(), '\xFF'));
                image.replace(int(address), length, data);
                break;
            }
            case kEnd:
                ended = true;
                break;
            case kSegment:
            case kLinear:
                if (length != 2)
                    return failed(number,
                                  QStringLiteral("an address record of %1 bytes").arg(length));
                // The new base replaces the old one: segment 0x1000 and linear 0x0001 both give
                // 0x10000.
                base = (uint32_t(at(4)) << 8 | at(5)) << (at(3) == kSegment ? 4 : 16);
                break;
            case kStartSegment:
            case kStartLinear:
                break;  // a start address means nothing to a bootloader
            default:
                return failed(number, QStringLiteral("unknown record type %1").arg(at(3)));
        }
    }
    if (!ended) return {QByteArray(), QStringLiteral("no end record: the file is cut short")};
    if (image.isEmpty()) return {QByteArray(), QStringLiteral("the file holds no data")};
    return {image, QString()};
}

}  // namespace flash
