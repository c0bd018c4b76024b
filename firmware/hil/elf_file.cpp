/*
 * Reads the first bytes of a file and tells from the ELF magic and the machine number whether it
 * is built for the AVR, returning the reason as text if not. Nothing past those bytes is checked,
 * so a damaged AVR ELF still passes.
 */
#include "firmware/hil/elf_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace bjthil {
namespace {

// 16 bytes of e_ident and two each for the type and the machine, which is thus at offset 18.
constexpr int kHeaderBytes = 20;  // e_ident, e_type, e_machine
constexpr uint16_t kMachineAvr = 83;

}  // namespace

std::string whyNotAnAvrElf(const std::string& path) {
    struct stat node;
    if (::stat(path.c_str(), &node) != 0) return std::string();
    // A FIFO or a device would be read without end, or block.
    if (!S_ISREG(node.st_mode)) return path + " is not a regular file, so not a firmware ELF";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    unsigned char header[kHeaderBytes] = {};
    in.read(reinterpret_cast<char*>(header), kHeaderBytes);
    // A file shorter than the header counts as no ELF. The literal is split because a hex escape
    // takes every hex digit after it, and the E would join \x7F.
    if (in.gcount() < kHeaderBytes || std::memcmp(header,
                                                  "\x7F"
                                                  "ELF",
                                                  4) != 0)
        return path +
               " is not an ELF file: --firmware takes the ELF that the firmware's build makes";
    // AVR ELF files are little-endian (EI_DATA 1).
    const uint16_t machine = header[5] == 1 ? uint16_t(header[18] | header[19] << 8)
                                            : uint16_t(header[18] << 8 | header[19]);
    // Bytes 53 00 (hex) in a little-endian file give 83 and pass; a PC's x86-64 program gives 62
    // and is named as such in the message.
    if (machine != kMachineAvr)
        return path + " is an ELF file for another machine (" + std::to_string(machine) +
               "), not for the AVR";
    return std::string();
}

}  // namespace bjthil
