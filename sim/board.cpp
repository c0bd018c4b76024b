/*
 * Turns a timed stream of serial bytes into executed commands. receive() collects bytes in
 * pending_ until the length set by the first letter is reached, then hands the frame to execute(),
 * which checks its arguments, updates the pin arrays or the circuit and builds both the reply and
 * the log line. Frame timeouts run on arrival time, while the circuit sees that time multiplied by
 * timeScale_.
 */
#include "sim/board.h"

#include <cmath>
#include <stdexcept>

namespace bjtsim {
namespace {

using protocol::digitValue;
using protocol::drivablePin;
using protocol::readablePin;

// An analog reply is two raw bytes, so the log gets the number instead: count 512 prints as "->
// 512". An empty reply is tested first, so the placeholder count of a refused channel is not
// logged.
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
    // The negated comparison also rejects NaN; infinity passes "> 0" and needs isfinite.
    if (!(timeScale > 0.0 && std::isfinite(timeScale))) {
        throw std::invalid_argument("time scale must be a finite number above 0");
    }
}

std::optional<Command> Board::receive(uint8_t byte, double nowSeconds) {
    // The age counts from the letter, not from the last byte. With "U" at 1.000 s and its pin at
    // 1.030 s, a value at 1.060 s is too late and is itself tested as a command letter.
    if (!pending_.empty() && nowSeconds - pendingSince_ > kFrameTimeout) {
        pending_.clear();
    }
    if (pending_.empty()) {
        if (protocol::frameLength(char(byte)) == 0) {
            return std::nullopt;  // not a command letter: dropped
        }
        pendingSince_ = nowSeconds;
    }
    pending_.push_back(char(byte));
    if (int(pending_.size()) < protocol::frameLength(pending_[0])) {
        return std::nullopt;
    }
    std::string frame;
    // The swap leaves pending_ empty, so the next byte starts a new frame.
    frame.swap(pending_);
    return execute(frame, nowSeconds);
}

Command Board::execute(const std::string& frame, double nowSeconds) {
    Command c;
    c.frame = frame;
    const int a = digitValue(frame[1]);
    const double t = circuitTime(nowSeconds);
    switch (frame[0]) {
        case protocol::kAnalogRead: {
            int count = 0;
            const bool answered = a == protocol::kBandgapChannel ? circuit_.params().answersBandgap
                                                                 : protocol::readableChannel(a);
            if (answered) {
                // adcCount() draws noise and advances the junction temperature, so a refused
                // channel must not reach it.
                count = circuit_.adcCount(a, t);
                const auto bytes = protocol::encodeCount(uint16_t(count));
                c.reply.assign(bytes.begin(), bytes.end());
            }
            c.text = withReply("A ch " + std::to_string(a), c.reply, true, count);
            break;
        }
        case protocol::kPwmWrite: {
            const uint8_t value = uint8_t(frame[2]);
            // This check also bounds the array index, as a decoded digit can be as high as 255.
            if (drivablePin(a)) {
                duty_[a] = value;
                circuit_.setDuty(a, value, t);
                c.reply = protocol::kAck;
            }
            c.text = withReply("U pin " + std::to_string(a) + " value " + std::to_string(value),
                               c.reply, false, 0);
            break;
        }
        case protocol::kPinMode: {
            const int mode = digitValue(frame[2]);
            if (drivablePin(a) && protocol::validMode(mode)) {
                mode_[a] = uint8_t(mode);
                c.reply = protocol::kAck;
            }
            c.text = withReply("P pin " + std::to_string(a) + " mode " + std::to_string(mode),
                               c.reply, false, 0);
            break;
        }
        case protocol::kDigitalRead: {
            if (readablePin(a)) {
                // The idle serial line reads high on pins 0 and 1.
                const bool high = a < 2 || mode_[a] == ModeInputPullup ||
                                  (mode_[a] == ModeOutput && level_[a] != 0);
                c.reply = high ? protocol::kHigh : protocol::kLow;
            }
            c.text = withReply("I pin " + std::to_string(a), c.reply, false, 0);
            break;
        }
        case protocol::kDigitalWrite: {
            const int lvl = digitValue(frame[2]);
            if (drivablePin(a) && protocol::validLevel(lvl)) {
                // The level is stored in whatever mode the pin is, but "I" shows it only in OUTPUT
                // mode.
                level_[a] = uint8_t(lvl);
                c.reply = protocol::kAck;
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
        // The filters are not reset: VU and VI decay from where they stand.
        if (duty_[pin] != 0) circuit_.setDuty(pin, 0, t);
        duty_[pin] = mode_[pin] = level_[pin] = 0;
    }
    resetParser();
}

int Board::duty(int pin) const { return readablePin(pin) ? duty_[pin] : -1; }
int Board::pinMode(int pin) const { return readablePin(pin) ? mode_[pin] : -1; }
int Board::level(int pin) const { return readablePin(pin) ? level_[pin] : -1; }

}  // namespace bjtsim
