// The board's companion firmware as a byte-driven state machine: it parses command frames,
// keeps the pins' duties, modes and levels, drives the test circuit from pins 3 and 5 and
// answers from the circuit's converter. No I/O: the caller feeds received bytes with their
// arrival time and sends the replies.
//
// | frame (bytes)        | valid when                         | reply                           |
// |----------------------|------------------------------------|---------------------------------|
// | "A" ch               | ch 0..5                            | count, 2 bytes, low byte first  |
// | "U" pin value        | pin 2..19, value a raw byte        | "K"; sets the pin's PWM duty    |
// | "P" pin mode         | pin 2..19, mode 0..2               | "K"; INPUT, OUTPUT, INPUT_PULLUP|
// | "I" pin              | pin 0..19                          | "1" or "0"                      |
// | "O" pin level        | pin 2..19, level 0..1              | "K"; sets the output level      |
//
// Pins 0 and 1 are the serial line: they read as the idle line and cannot be driven.
// ch, pin, mode and level travel as digits (byte - 0x30, mod 256). An invalid frame gets no
// reply and changes nothing; an unknown letter is dropped; a frame whose arguments have not all
// arrived 50 ms after its letter is dropped, and the late byte starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/circuit_model.h"

namespace bjtsim {

enum PinMode : int { ModeInput = 0, ModeOutput = 1, ModeInputPullup = 2 };

// One complete frame and what the firmware did with it.
struct Command {
    std::string frame;  // the raw frame bytes
    std::string reply;  // the bytes to answer; empty for no reply
    std::string text;   // a log line, e.g. "U pin 3 value 128 -> K"
};

class Board {
public:
    static constexpr int kPins = 20;
    static constexpr int kChannels = 6;
    static constexpr double kFrameTimeout = 0.050;  // seconds from the letter

    // timeScale: circuit seconds per second of arrival time (the filters run that much faster).
    explicit Board(CircuitParams p = {}, double timeScale = 1.0);

    // Takes one received byte that arrived at `nowSeconds` (non-decreasing); returns the
    // command it completed, if any.
    std::optional<Command> receive(uint8_t byte, double nowSeconds);
    // Forgets a partly received frame (the line was cut).
    void resetParser() { pending_.clear(); }
    // The microcontroller restarts at `nowSeconds`: every pin back to INPUT, level 0, duty 0
    // (so both drives fall to 0 V from that moment), no partial frame.
    void restart(double nowSeconds);

    // Pin state; -1 for a pin outside 0..19. Pins start as INPUT, level 0, duty 0.
    int duty(int pin) const;
    int pinMode(int pin) const;
    int level(int pin) const;

    double circuitTime(double nowSeconds) const { return nowSeconds * timeScale_; }
    CircuitModel& circuit() { return circuit_; }
    const CircuitModel& circuit() const { return circuit_; }

private:
    Command execute(const std::string& frame, double nowSeconds);
    static int frameLength(uint8_t letter);  // 0 for an unknown letter

    CircuitModel circuit_;
    double timeScale_;
    std::string pending_;
    double pendingSince_ = 0.0;
    uint8_t duty_[kPins] = {};
    uint8_t mode_[kPins] = {};
    uint8_t level_[kPins] = {};
};

}  // namespace bjtsim
