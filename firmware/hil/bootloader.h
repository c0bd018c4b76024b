// The board's bootloader in the simulated flash: an Intel HEX image (the Arduino core's
// optiboot_atmega328.hex) placed beside the sketch, with the reset vector moved to its start
// as the BOOTRST fuse of an Uno moves it.
#pragma once

#include <simavr/sim_avr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bjthil {

// Where an Uno's fuses put the boot section: 512 bytes at the top of the 32 KB flash.
constexpr uint32_t kUnoBootStart = 0x7E00;

struct HexImage {
    struct Chunk {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };
    std::vector<Chunk> chunks;  // data records, in file order
};

// Reads the data records of an Intel HEX file (types 00, 02 and 04; 01 ends it; 03 and 05,
// start addresses, are ignored). Throws std::runtime_error on a missing file or a bad record.
HexImage readHex(const std::string& path);

// Writes the image into avr's flash and starts the chip there from now on (reset_pc), with
// the flags of a power-on. Returns warnings for the user, one a line: Debian's image runs
// 20 bytes past the end of the 32 KB flash (a compiler newer than the one it was written
// for), so it could not be flashed as it is; the flash is extended to hold it, so that its
// code runs as linked, and a later record that would overwrite code already placed (its
// version word) is dropped. Throws std::runtime_error when the image lies below bootStart.
std::vector<std::string> installBootloader(avr_t* avr, const HexImage& image, uint32_t bootStart);

}  // namespace bjthil
