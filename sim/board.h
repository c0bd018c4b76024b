// The board's companion firmware as a byte-driven state machine: it parses the frames of the
// wire protocol (protocol/wire_protocol.h: which frames are valid and what each answers),
// keeps the pins' duties, modes and levels, drives the test circuit from pins 3 and 5 and
// answers analog reads from the circuit's converter. No I/O: the caller feeds received bytes
// with their arrival time and sends the replies.
//
// An invalid frame gets no reply and changes nothing; an unknown letter is dropped; a frame
// whose arguments have not all arrived 50 ms after its letter is dropped, and the late byte
// starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/wire_protocol.h"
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
    static constexpr int kPins = protocol::kPins;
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

    CircuitModel circuit_;
    double timeScale_;
    std::string pending_;
    double pendingSince_ = 0.0;
    uint8_t duty_[kPins] = {};
    uint8_t mode_[kPins] = {};
    uint8_t level_[kPins] = {};
};

}  // namespace bjtsim
