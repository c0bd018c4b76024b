#pragma once
// The board's wire protocol, as the link sends it and the simulated board and the harness
// answer it. A frame is a command letter and one or two argument bytes, with no line end; the
// board sends nothing unasked but kReadyByte, once, at the end of its set-up.
//
// | command       | frame                           | bytes | accepted when         | reply      |
// |---------------|---------------------------------|-------|-----------------------|------------|
// | kAnalogRead   | 'A', channel digit              | 2     | channel 0..5, 14      | a count    |
// | kPwmWrite     | 'U', pin digit, duty (raw byte) | 3     | pin 2..19             | 'K'        |
// | kPinMode      | 'P', pin digit, mode digit      | 3     | pin 2..19, mode 0..2  | 'K'        |
// | kDigitalRead  | 'I', pin digit                  | 2     | pin 0..19             | '1' or '0' |
// | kDigitalWrite | 'O', pin digit, level digit     | 3     | pin 2..19, level 0..1 | 'K'        |
//
// A digit is 0x30 plus its value, modulo 256 (pin 13 travels as '=', 255 as '/'). A count is
// the converter's 10 bits in two bytes, low byte first. Pins are the Arduino numbers (D0..D13,
// then A0..A5 as 14..19); 0 and 1 carry the serial line and are never driven. Modes are
// INPUT, OUTPUT and INPUT_PULLUP. A frame outside these ranges gets no reply. Channel 14 ('>')
// is the chip's internal 1.1 V reference read against the supply, the converter's reference: a
// board answers it with the count that reference gives, so the count tells the supply once the
// reference is known. Firmware that predates it leaves it unanswered, as any other channel.
//
// Only constants and constexpr arithmetic: no Qt, no I/O, so that every side can use it.

#include <array>
#include <cstdint>

namespace protocol {

constexpr char kAnalogRead = 'A';
constexpr char kPwmWrite = 'U';
constexpr char kPinMode = 'P';
constexpr char kDigitalRead = 'I';
constexpr char kDigitalWrite = 'O';

constexpr char kAck = 'K';        // the reply to U, P and O
constexpr char kHigh = '1';       // I's reply for a high pin
constexpr char kLow = '0';        // and for a low one
constexpr char kReadyByte = 'R';  // what the firmware says when its set-up is done

constexpr int kPins = 20;  // 0..19
constexpr int kFirstDrivablePin = 2;
constexpr int kChannels = 6;  // 0..5
constexpr int kBandgapChannel = 14;
constexpr int kModes = 3;   // INPUT, OUTPUT, INPUT_PULLUP
constexpr int kLevels = 2;  // 0, 1

constexpr int kMaxFrameLength = 3;
constexpr int kCountLength = 2;

constexpr bool isCommandLetter(char c) {
    return c == kAnalogRead || c == kPwmWrite || c == kPinMode || c == kDigitalRead ||
           c == kDigitalWrite;
}

// The bytes of a frame that starts with `letter`, the letter included; 0 for any other byte.
constexpr int frameLength(char letter) {
    if (letter == kAnalogRead || letter == kDigitalRead) return 2;
    return isCommandLetter(letter) ? 3 : 0;
}

// The bytes of the reply to a valid frame with this letter; 0 for any other byte.
constexpr int replyLength(char letter) {
    if (letter == kAnalogRead) return kCountLength;
    return isCommandLetter(letter) ? 1 : 0;
}

// A value as it travels in a digit argument.
constexpr char digit(int value) { return static_cast<char>((0x30 + value) & 0xFF); }
// The value of a digit argument, 0..255.
constexpr int digitValue(char byte) { return (static_cast<uint8_t>(byte) - 0x30) & 0xFF; }

// I accepts every pin; U, P and O only those the firmware may drive.
constexpr bool readablePin(int pin) { return pin >= 0 && pin < kPins; }
constexpr bool drivablePin(int pin) { return pin >= kFirstDrivablePin && pin < kPins; }
constexpr bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }
// The channels "A" answers: the analog inputs and the bandgap.
constexpr bool readableChannel(int channel) {
    return validChannel(channel) || channel == kBandgapChannel;
}
constexpr bool validMode(int mode) { return mode >= 0 && mode < kModes; }
constexpr bool validLevel(int level) { return level >= 0 && level < kLevels; }

// A count as the board sends it, and back.
constexpr std::array<char, kCountLength> encodeCount(uint16_t count) {
    return {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
}
constexpr uint16_t decodeCount(char low, char high) {
    return static_cast<uint16_t>(static_cast<uint8_t>(low) | static_cast<uint8_t>(high) << 8);
}
// The converter's largest count: a reply above it is no count.
constexpr uint16_t kMaxCount = 1023;
constexpr bool isCount(char low, char high) { return decodeCount(low, high) <= kMaxCount; }

// One frame's bytes; only the first `size` count.
struct Frame {
    std::array<char, kMaxFrameLength> bytes{};
    int size = 0;
};

constexpr Frame analogRead(uint8_t channel) { return {{kAnalogRead, digit(channel)}, 2}; }
constexpr Frame pwmWrite(uint8_t pin, uint8_t duty) {
    return {{kPwmWrite, digit(pin), static_cast<char>(duty)}, 3};
}
constexpr Frame pinMode(uint8_t pin, uint8_t mode) {
    return {{kPinMode, digit(pin), digit(mode)}, 3};
}
constexpr Frame digitalRead(uint8_t pin) { return {{kDigitalRead, digit(pin)}, 2}; }
constexpr Frame digitalWrite(uint8_t pin, uint8_t level) {
    return {{kDigitalWrite, digit(pin), digit(level)}, 3};
}

}  // namespace protocol
