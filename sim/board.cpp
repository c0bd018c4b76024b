#include "sim/board.h"

#include <stdexcept>

namespace bjtsim {
namespace {

int digit(char byte) { return uint8_t(uint8_t(byte) - 0x30); }
bool validPin(int pin) { return pin >= 0 && pin < Board::kPins; }
// Pins 0 and 1 carry the serial line, as on the real board: they are never driven.
bool drivablePin(int pin) { return validPin(pin) && pin >= 2; }

std::string withReply(std::string text, const std::string& reply, bool isCount, int count) {
    text += " -> ";
    if (reply.empty()) {
        text += "no reply";
    } else if (isCount) {
        text += std::to_string(count);
    } else {
        text += reply;
    }
    return text;
}

}  // namespace

Board::Board(CircuitParams p, double timeScale) : circuit_(p), timeScale_(timeScale) {
    if (!(timeScale > 0.0)) {
        throw std::invalid_argument("time scale must be positive");
    }
}

int Board::frameLength(uint8_t letter) {
    switch (letter) {
        case 'A':
        case 'I':
            return 2;
        case 'U':
        case 'P':
        case 'O':
            return 3;
        default:
            return 0;
    }
}

std::optional<Command> Board::receive(uint8_t byte, double nowSeconds) {
    if (!pending_.empty() && nowSeconds - pendingSince_ > kFrameTimeout) {
        pending_.clear();
    }
    if (pending_.empty()) {
        if (frameLength(byte) == 0) {
            return std::nullopt;  // not a command letter: dropped
        }
        pendingSince_ = nowSeconds;
    }
    pending_.push_back(char(byte));
    if (int(pending_.size()) < frameLength(uint8_t(pending_[0]))) {
        return std::nullopt;
    }
    std::string frame;
    frame.swap(pending_);
    return execute(frame, nowSeconds);
}

Command Board::execute(const std::string& frame, double nowSeconds) {
    Command c;
    c.frame = frame;
    const int a = digit(frame[1]);
    const double t = circuitTime(nowSeconds);
    switch (frame[0]) {
        case 'A': {
            int count = 0;
            if (a < kChannels) {
                count = circuit_.adcCount(a, t);
                c.reply = {char(count & 0xFF), char(count >> 8)};
            }
            c.text = withReply("A ch " + std::to_string(a), c.reply, true, count);
            break;
        }
        case 'U': {
            const uint8_t value = uint8_t(frame[2]);
            if (drivablePin(a)) {
                duty_[a] = value;
                circuit_.setDuty(a, value, t);
                c.reply = "K";
            }
            c.text = withReply("U pin " + std::to_string(a) + " value " + std::to_string(value),
                               c.reply, false, 0);
            break;
        }
        case 'P': {
            const int mode = digit(frame[2]);
            if (drivablePin(a) && mode <= ModeInputPullup) {
                mode_[a] = uint8_t(mode);
                c.reply = "K";
            }
            c.text = withReply("P pin " + std::to_string(a) + " mode " + std::to_string(mode),
                               c.reply, false, 0);
            break;
        }
        case 'I': {
            if (validPin(a)) {
                // The idle serial line reads high on pins 0 and 1.
                const bool high = a < 2 || mode_[a] == ModeInputPullup ||
                                  (mode_[a] == ModeOutput && level_[a] != 0);
                c.reply = high ? "1" : "0";
            }
            c.text = withReply("I pin " + std::to_string(a), c.reply, false, 0);
            break;
        }
        case 'O': {
            const int lvl = digit(frame[2]);
            if (drivablePin(a) && lvl <= 1) {
                level_[a] = uint8_t(lvl);
                c.reply = "K";
            }
            c.text = withReply("O pin " + std::to_string(a) + " level " + std::to_string(lvl),
                               c.reply, false, 0);
            break;
        }
    }
    return c;
}

void Board::restart(double nowSeconds) {
    const double t = circuitTime(nowSeconds);
    for (int pin = 0; pin < kPins; ++pin) {
        if (duty_[pin] != 0) circuit_.setDuty(pin, 0, t);
        duty_[pin] = mode_[pin] = level_[pin] = 0;
    }
    resetParser();
}

int Board::duty(int pin) const { return validPin(pin) ? duty_[pin] : -1; }
int Board::pinMode(int pin) const { return validPin(pin) ? mode_[pin] : -1; }
int Board::level(int pin) const { return validPin(pin) ? level_[pin] : -1; }

}  // namespace bjtsim
