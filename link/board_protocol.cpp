#include "link/board_protocol.h"

#include <initializer_list>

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

QByteArray frame(std::initializer_list<char> bytes) {
    return QByteArray(bytes.begin(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QByteArray BoardProtocol::exchange(const QByteArray& command, int n) {
    // Nothing new goes to the board once the program is ending.
    if (busy_ || platform::messageLoopEnding()) return QByteArray();
    BusyScope scope(busy_);
    if (restart_.Pending() || restart_.RestoreDue()) settleRestart(command);
    return transact(command, n);
}

QByteArray BoardProtocol::transact(const QByteArray& command, int n) {
    // Bytes left from an earlier exchange (a late or long reply) must not pass for this reply.
    port_.DiscardReceived();
    port_.SendText(command);
    if (!WaitSerResp(n)) return QByteArray();
    QByteArray reply(n, '\0');
    port_.ReadBytes(reply.data(), n);
    return reply;
}

bool BoardProtocol::WaitSerResp(int count) {
    platform::waitPumping(ReplyTimeoutMs, [&] { return port_.ReceivedCount() >= count; });
    // Ask once more, with whatever the device holds now: a reply that completes at the last
    // moment still counts.
    if (port_.ReceivedCount() < count) port_.TakeInPending();
    return port_.ReceivedCount() >= count;
}

uint16_t BoardProtocol::RdAna(uint8_t channel) {
    const QByteArray reply = exchange(frame({'A', asDigit(channel)}), 2);
    if (reply.size() != 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(reply[0]) | static_cast<uint8_t>(reply[1])
                                                                      << 8);
}

void BoardProtocol::WrAna(uint8_t pin, uint8_t value) {
    restart_.NoteDrive(pin, value);
    exchange(frame({'U', asDigit(pin), static_cast<char>(value)}), 1);
}

void BoardProtocol::SetMode(uint8_t pin, uint8_t mode) {
    exchange(frame({'P', asDigit(pin), asDigit(mode)}), 1);
}

bool BoardProtocol::RdDig(uint8_t pin) {
    const QByteArray reply = exchange(frame({'I', asDigit(pin)}), 1);
    return reply.size() == 1 && reply[0] == '1';
}

void BoardProtocol::WrDig(uint8_t pin, uint8_t level) {
    exchange(frame({'O', asDigit(pin), asDigit(level)}), 1);
}

// The first command after an opening comes here, Busy already set: wait for the board, then
// give it back its duties, each as a write of its own, before the command goes.
void BoardProtocol::settleRestart(const QByteArray& command) {
    restart_.Await();
    if (!restart_.RestoreDue() || !port_.IsOpen()) return;  // closed: the command raises
    bool restored = false;
    for (const auto& [pin, duty] : restart_.TakeDrivesToRestore()) {
        // The command that is about to go sets this pin itself.
        if (command.size() == 3 && command[0] == 'U' && command[1] == asDigit(pin)) continue;
        QByteArray write(3, '\0');
        write[0] = 'U';
        write[1] = asDigit(pin);
        write[2] = static_cast<char>(duty);
        transact(write, 1);
        restored = true;
    }
    // A reading must not catch the outputs on their way up from 0.
    if (restored && command[0] == 'A') platform::waitPumping(BoardRestart::RestoreSettleMs, {});
}

void BoardProtocol::ServiceRestart() {
    if (busy_ || !port_.IsOpen()) return;
    if (restart_.Pending() && !restart_.Poll()) return;
    if (!restart_.RestoreDue()) return;
    for (const auto& [pin, duty] : restart_.TakeDrivesToRestore()) WrAna(pin, duty);
}

}  // namespace boardlink
