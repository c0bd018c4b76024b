#include "link/board_protocol.h"

#include <chrono>
#include <iterator>
#include <thread>

#include "platform/errors.h"
#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "platform/serial/afcomport.h"

namespace boardlink {

namespace {

// Clears Busy however the command ends, an error included.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }

private:
    bool& busy_;
};

// The pins whose duties power the circuit.
constexpr uint8_t kDrivePins[] = {3, 5};

}  // namespace

QByteArray BoardProtocol::exchange(const protocol::Frame& command) {
    // Nothing new goes to the board once the program is ending.
    if (busy_ || platform::messageLoopEnding()) return QByteArray();
    BusyScope scope(busy_);
    if (restart_.Pending() || restart_.RestoreDue()) settleRestart(command);
    return transact(command);
}

QByteArray BoardProtocol::transact(const protocol::Frame& command) {
    const int n = protocol::replyLength(command.bytes[0]);
    // Bytes left from an earlier exchange (a late or long reply) must not pass for this reply.
    port_.DiscardReceived();
    port_.SendText(QByteArray(command.bytes.data(), command.size));
    const bool replied = WaitSerResp(n);
    if (replyObserver_) replyObserver_(replied);
    if (!replied) return QByteArray();
    QByteArray reply(n, '\0');
    port_.ReadBytes(reply.data(), n);
    return reply;
}

bool BoardProtocol::WaitSerResp(int count) {
    platform::waitPumping(kReplyTimeoutMs, [&] { return port_.ReceivedCount() >= count; });
    // Ask once more, with whatever the device holds now: a reply that completes at the last
    // moment still counts.
    if (port_.ReceivedCount() < count) port_.TakeInPending();
    return port_.ReceivedCount() >= count;
}

void BoardProtocol::driveOffAtExit() {
    if (busy_ || !port_.IsOpen()) return;
    BusyScope scope(busy_);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    constexpr int kWrites = static_cast<int>(std::size(kDrivePins));
    // Each write owes the board one reply byte, whatever its value. The bytes are counted, not
    // matched: a late byte of an interrupted read may pass for a reply, which only sends the
    // next write sooner.
    int replies = 0;
    // Without the message loop: whatever else is queued must not run once the program ends.
    auto awaitReplies = [&](int owed, Clock::time_point until) {
        for (;;) {
            port_.TakeInPending();
            while (replies < owed && port_.ReceivedCount() > 0) {
                char c;
                port_.ReadBytes(&c, 1);
                ++replies;
            }
            if (replies >= owed || !port_.IsOpen() || Clock::now() >= until) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    try {
        port_.DiscardReceived();
        for (int i = 0; i < kWrites; ++i) {
            const protocol::Frame off = protocol::pwmWrite(kDrivePins[i], 0);
            port_.SendText(QByteArray(off.bytes.data(), off.size));
            // A board that does not answer one write still gets the next: each write waits
            // only for its share of the budget, the last one until the budget is spent, so that
            // its bytes have left before the port closes.
            awaitReplies(i + 1,
                         start + std::chrono::milliseconds(kDriveOffBudgetMs) * (i + 1) / kWrites);
        }
    } catch (const platform::EAfComPortError&) {
        // The port went: nothing more can reach the board.
    }
}

uint16_t BoardProtocol::RdAna(uint8_t channel) {
    lastReadReplied_ = false;
    const QByteArray reply = exchange(protocol::analogRead(channel));
    if (reply.size() != protocol::kCountLength) return 0;
    lastReadReplied_ = true;
    return protocol::decodeCount(reply[0], reply[1]);
}

void BoardProtocol::WrAna(uint8_t pin, uint8_t value) {
    restart_.NoteDrive(pin, value);
    exchange(protocol::pwmWrite(pin, value));
}

void BoardProtocol::SetMode(uint8_t pin, uint8_t mode) { exchange(protocol::pinMode(pin, mode)); }

bool BoardProtocol::RdDig(uint8_t pin) {
    const QByteArray reply = exchange(protocol::digitalRead(pin));
    return reply.size() == 1 && reply[0] == protocol::kHigh;
}

void BoardProtocol::WrDig(uint8_t pin, uint8_t level) {
    exchange(protocol::digitalWrite(pin, level));
}

// The first command after an opening comes here, Busy already set: wait for the board, then
// give it back its duties, each as a write of its own, before the command goes.
void BoardProtocol::settleRestart(const protocol::Frame& command) {
    restart_.Await();
    if (!restart_.RestoreDue() || !port_.IsOpen()) return;  // closed: the command raises
    bool restored = false;
    for (const auto& [pin, duty] : restart_.TakeDrivesToRestore()) {
        // The command that is about to go sets this pin itself.
        if (command.bytes[0] == protocol::kPwmWrite && command.bytes[1] == protocol::digit(pin)) {
            continue;
        }
        transact(protocol::pwmWrite(pin, duty));
        restored = true;
    }
    // A reading must not catch the outputs on their way up from 0.
    if (restored && command.bytes[0] == protocol::kAnalogRead) {
        platform::waitPumping(BoardRestart::kRestoreSettleMs, {});
    }
}

void BoardProtocol::ServiceRestart() {
    if (busy_ || !port_.IsOpen()) return;
    if (restart_.Pending() && !restart_.Poll()) return;
    if (!restart_.RestoreDue()) return;
    for (const auto& [pin, duty] : restart_.TakeDrivesToRestore()) WrAna(pin, duty);
}

}  // namespace boardlink
