// The HEX reader on any text: it refuses with a message or gives an image that lies inside the
// program's area, and an image it gives, written out again as plain data records, reads back
// as itself.
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

#include "flash/board_kind.h"
#include "flash/intel_hex.h"
#include "fuzz/fuzz_target.h"

namespace {

// The Uno's application area, the largest a board's image may take.
const int kProgramBytes = flash::boardKindNamed(QStringLiteral("uno"))->programBytes;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

QByteArray record(int address, int type, const QByteArray& data) {
    QByteArray bytes;
    bytes += char(data.size());
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += char(type);
    bytes += data;
    unsigned sum = 0;
    for (char b : bytes) sum += static_cast<unsigned char>(b);
    bytes += char(-sum & 0xFF);
    return ':' + bytes.toHex().toUpper() + '\n';
}

// An image below 64 KB as data records of 16 bytes and an end record.
QByteArray written(const QByteArray& image) {
    QByteArray text;
    for (int at = 0; at < image.size(); at += 16) text += record(at, 0, image.mid(at, 16));
    return text + record(0, 1, QByteArray());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const flash::HexImage hex = flash::readIntelHex(text, kProgramBytes);
    if (!hex.ok()) {
        if (!hex.bytes.isEmpty()) fail("a refused file gave bytes");
        return 0;
    }
    if (hex.bytes.isEmpty()) fail("an accepted file gave no bytes");
    if (hex.bytes.size() > kProgramBytes) fail("an image past the program's area");
    const flash::HexImage again = flash::readIntelHex(written(hex.bytes), kProgramBytes);
    if (!again.ok() || again.bytes != hex.bytes) fail("an image written out did not read back");
    return 0;
}
