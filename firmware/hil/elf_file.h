// A look at a firmware file before simavr reads it: simavr's reader takes a file that is no
// ELF at all without a word, and the chip then runs erased flash.
#pragma once

#include <string>

namespace bjthil {

// Why the file at path is no firmware for the ATmega328P: not a regular file, not an ELF
// file, or an ELF for another machine. Empty when it is an AVR ELF, and when the file cannot
// be opened (the reader then says so itself).
std::string whyNotAnAvrElf(const std::string& path);

}  // namespace bjthil
