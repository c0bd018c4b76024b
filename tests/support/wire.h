#pragma once
// The board's command frames and replies as the tests write them, independent of the link's own
// encoder: a frame is a letter and one or two argument bytes, an argument marked "digit" travels
// as its value plus 0x30 (modulo 256), and an analog count comes back as two bytes, low first.
//
//   "A" channel-digit          -> count (2 bytes)
//   "U" pin-digit value-byte   -> "K"
//   "P" pin-digit mode-digit   -> "K"
//   "I" pin-digit              -> "1" or "0"
//   "O" pin-digit level-digit  -> "K"

#include <QByteArray>
#include <cstdint>

namespace wire {

// An argument as it travels: the value plus 0x30, modulo 256 (pin 13 is '=', 255 is '/').
inline char digit(int value) { return static_cast<char>((0x30 + value) & 0xFF); }

inline QByteArray frame(char letter, char a) { return QByteArray(1, letter) + a; }
inline QByteArray frame(char letter, char a, char b) { return frame(letter, a) + b; }

// One of the five command letters.
inline bool isCommandLetter(char c) {
    return c == 'A' || c == 'I' || c == 'U' || c == 'P' || c == 'O';
}

// The bytes a frame with this letter takes: "A" and "I" 2, "U", "P" and "O" 3.
inline int frameLength(char letter) { return letter == 'A' || letter == 'I' ? 2 : 3; }

// The bytes of the reply a command waits for: the count's 2 for "A", 1 for the others.
inline int replyLength(char letter) { return letter == 'A' ? 2 : 1; }

// An analog count as the board answers it.
inline QByteArray count(uint16_t value) {
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    return QByteArray(b, 2);
}

// The count in the first two bytes of a reply, -1 for a shorter one.
inline int countOf(const QByteArray& reply) {
    if (reply.size() < 2) return -1;
    return static_cast<uint8_t>(reply[0]) | static_cast<uint8_t>(reply[1]) << 8;
}

// The count of a reply that is two bytes and nothing more, -1 for any other.
inline int wholeCountOf(const QByteArray& reply) { return reply.size() == 2 ? countOf(reply) : -1; }

}  // namespace wire
