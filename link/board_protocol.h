#pragma once
// The board's command protocol: one command at a time, each a frame of the wire protocol
// (protocol/wire_protocol.h), each ending with a wait for its reply.
//
// | operation            | frame                     | use of the reply            |
// |----------------------|---------------------------|-----------------------------|
// | RdAna(channel)       | analogRead(channel)       | the count                   |
// | WrAna(pin, value)    | pwmWrite(pin, value)      | thrown away                 |
// | SetMode(pin, mode)   | pinMode(pin, mode)        | thrown away                 |
// | RdDig(pin)           | digitalRead(pin)          | true if kHigh               |
// | WrDig(pin, level)    | digitalWrite(pin, level)  | thrown away                 |
//
// Arguments go as given, whatever the board accepts (a digit modulo 256: 13 goes as '=', 255
// as '/'). No reply within 500 ms on the tick count is silent: reads give 0 or false. A command
// issued while another one waits (from a handler run inside that wait), or once the program is
// ending, does nothing at all; the wait of a command in progress ends when the program is
// ending. The one exception is driveOffAtExit().

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <utility>

#include "link/board_restart.h"
#include "protocol/wire_protocol.h"

namespace platform {
class AfComPort;
}

namespace boardlink {

class BoardProtocol {
public:
    static constexpr uint32_t kReplyTimeoutMs = 500;
    // What the two writes of driveOffAtExit() may take together, in real time.
    static constexpr int kDriveOffBudgetMs = 100;

    // Make it before the port opens: it learns of each opening from the port's Opened signal,
    // and one made on an open port sends at once, before the board has said it is ready, and
    // takes the ready byte for the first byte of the first reply.
    explicit BoardProtocol(platform::AfComPort& port) : port_(port), restart_(port) {}

    // Set exactly while one command runs, from its guard test to its end (an error included);
    // callers read it to skip work. Only a command sets or clears it.
    bool Busy() const { return busy_; }

    uint16_t RdAna(uint8_t channel);
    // True when the last RdAna got its whole reply; false after one that gave 0 for want of
    // it (no reply, a short one, or none sent because a command was waiting or the program
    // ending). False before any RdAna.
    bool LastReadReplied() const { return lastReadReplied_; }
    void WrAna(uint8_t pin, uint8_t value);
    // The duty last given to WrAna for a pin, whether or not it reached the board; 0 when none.
    uint8_t DriveAskedFor(uint8_t pin) const { return restart_.DriveAskedFor(pin); }
    void SetMode(uint8_t pin, uint8_t mode);
    bool RdDig(uint8_t pin);
    void WrDig(uint8_t pin, uint8_t level);

    // The board keeps driving its last duties when the port closes: at the program's end this
    // sets both drive outputs (PWM 3, then PWM 5) to 0, all within kDriveOffBudgetMs. Any reply
    // byte answers a write; both writes go whether or not the first is answered, the first
    // waiting at most half the budget for its byte. Sent even once the program is ending; runs
    // no other handler meanwhile; nothing while closed or while a command runs; raises nothing.
    void driveOffAtExit();

    // Waits until count reply bytes are waiting or 500 ms have passed, handling every other
    // event meanwhile; a reply that completes at the last moment still counts.
    bool WaitSerResp(int count);

    // Off by default. On: once a board has said that it restarted, its first command is
    // preceded by a write of every duty asked for before (but 0), so that it drives again what
    // the program shows.
    void setRestoresDrives(bool on) { restart_.setRestoresDrives(on); }
    // After an opening, once the board has said that it restarted, gives it back its duties
    // (as above) without waiting for a command; nothing while a command runs, before the board
    // is ready, or with nothing to give back. Raises the send error as WrAna does.
    void ServiceRestart();
    // True from an opening until the board is known to be ready and has its duties back
    // (board_restart.h).
    bool RestartPending() const { return restart_.Pending() || restart_.RestoreDue(); }
    // True once the board said that it is ready after the last opening.
    bool SaidReady() const { return restart_.SaidReady(); }
    // Told of each command that went out, duties given back included, once its wait is over:
    // true when its whole reply came. Not told of driveOffAtExit()'s writes.
    void setReplyObserver(std::function<void(bool replied)> observer) {
        replyObserver_ = std::move(observer);
    }

private:
    // Sends the frame, waits for its reply and gives it, or an empty array when no complete
    // reply came. Empty as well, with nothing sent, while Busy or once the program is ending.
    QByteArray exchange(const protocol::Frame& command);
    // The exchange itself, Busy already set: discard, send, wait, read.
    QByteArray transact(const protocol::Frame& command);
    // The first command after an opening: waits for the board and restores its duties.
    void settleRestart(const protocol::Frame& command);

    platform::AfComPort& port_;
    bool busy_ = false;
    bool lastReadReplied_ = false;
    BoardRestart restart_;
    std::function<void(bool)> replyObserver_;
};

}  // namespace boardlink
