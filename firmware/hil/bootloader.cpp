/*
 * Turns Intel HEX text into addressed chunks and copies them into a simulated AVR's flash, which
 * then starts at the boot section. readHex checks each record and keeps file order, which matters
 * later: where two records claim one byte, installBootloader lets the earlier one win.
 * Installation writes into the flash in place, so it has to come after the sketch is loaded and
 * after any fill with 0xFF, or those would overwrite it.
 */
#include "firmware/hil/bootloader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bjthil {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hexAddress(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", unsigned(a));
    return buf;
}

}  // namespace

HexImage readHex(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    HexImage image;
    uint32_t base = 0;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        const std::string where = path + ":" + std::to_string(number);
        // The shortest record is a colon and five bytes (count, two of address, type, checksum),
        // so 11 characters; a colon plus digit pairs always makes an odd length.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
            throw std::runtime_error(where + ": not an Intel HEX record");
        std::vector<uint8_t> rec;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) throw std::runtime_error(where + ": not hexadecimal");
            rec.push_back(uint8_t(hi << 4 | lo));
        }
        uint8_t sum = 0;
        for (uint8_t b : rec) sum = uint8_t(sum + b);
        // The checksum byte is chosen so that the whole record sums to 0 modulo 256. The count
        // byte covers the data alone, hence the 5 others.
        if (sum != 0 || rec.size() != size_t(rec[0]) + 5)
            throw std::runtime_error(where + ": bad length or checksum");
        const uint32_t offset = uint32_t(rec[1]) << 8 | rec[2];
        const uint8_t* data = rec.data() + 4;
        switch (rec[3]) {
            case 0x00:
                image.chunks.push_back({base + offset, std::vector<uint8_t>(data, data + rec[0])});
                break;
            case 0x01:
                return image;
            case 0x02:
                // A segment counts in units of 16 bytes: 0x1000 gives base 0x10000. It holds for
                // the data records that follow, until another base record replaces it.
                base = (uint32_t(data[0]) << 8 | data[1]) << 4;
                break;
            case 0x04:
                // These are the upper 16 bits of the address: 0x0001 gives base 0x10000.
                base = (uint32_t(data[0]) << 8 | data[1]) << 16;
                break;
            default:
                break;  // start addresses: the reset vector decides
        }
    }
    return image;
}

std::vector<std::string> installBootloader(avr_t* avr, const HexImage& image, uint32_t bootStart) {
    std::vector<std::string> warnings;
    uint32_t end = 0;
    for (const auto& c : image.chunks) {
        if (c.address < bootStart)
            throw std::runtime_error("the bootloader image starts below the boot section, at " +
                                     hexAddress(c.address));
        end = std::max(end, uint32_t(c.address + c.bytes.size()));
    }
    if (end > avr->flashend + 1) {
        warnings.push_back("the bootloader image ends at " + hexAddress(end - 1) +
                           ", past the end of flash at " + hexAddress(avr->flashend) +
                           ": it could not be flashed as it is; running it on a flash extended "
                           "to hold it");
        // Rounded up to a multiple of 64 KB: an end of 0x8014 gives 0x10000, so flashend becomes
        // 0xFFFF.
        const uint32_t size = (end + 0xFFFF) & ~0xFFFFu;
        auto* flash = static_cast<uint8_t*>(std::realloc(avr->flash, size));
        if (!flash) throw std::runtime_error("out of memory");
        // realloc leaves the added bytes undefined; 0xFF makes them read as erased flash.
        std::memset(flash + avr->flashend + 1, 0xFF, size - (avr->flashend + 1));
        avr->flash = flash;
        avr->flashend = size - 1;
    }
    // One flag per byte from bootStart on, so that collisions are found among the image's own
    // records; sketch bytes already there are simply replaced.
    std::vector<bool> written(end - bootStart, false);
    for (const auto& c : image.chunks) {
        bool overlapped = false;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            const uint32_t a = c.address + uint32_t(i);
            if (written[a - bootStart]) {
                overlapped = true;
                // Only the colliding byte is skipped; bytes of the same record that fall on free
                // places are still written.
                continue;
            }
            written[a - bootStart] = true;
            avr->flash[a] = c.bytes[i];
        }
        if (overlapped)
            warnings.push_back("the bootloader record at " + hexAddress(c.address) +
                               " would overwrite its own code; dropped");
    }
    // Raised but never lowered, so a sketch that reaches further keeps its own end.
    avr->codeend = std::max<uint32_t>(avr->codeend, end - 1);
    avr->reset_pc = bootStart;
    avr->pc = bootStart;
    return warnings;
}

}  // namespace bjthil
