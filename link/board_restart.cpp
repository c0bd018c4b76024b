#include "link/board_restart.h"

#include <QByteArray>

#include "link/board_protocol.h"
#include "platform/pumped_wait.h"
#include "platform/serial/afcomport.h"
#include "platform/tick_count.h"
#include "protocol/wire_protocol.h"

namespace boardlink {

BoardRestart::BoardRestart(platform::AfComPort& port) : port_(port) {
    QObject::connect(&port_, &platform::AfComPort::Opened, &context_, [this] { opened(); });
}

void BoardRestart::opened() {
    pending_ = true;
    restoreDue_ = false;
    openedAt_ = platform::GetTickCount();
}

bool BoardRestart::Poll() {
    if (!pending_) return true;
    bool ready = !port_.IsOpen();
    const int n = port_.ReceivedCount();
    if (n > 0) {
        // What came before the ready byte is the bootloader's or the line's noise; nothing
        // after it, since nothing has been sent yet.
        QByteArray bytes(n, '\0');
        port_.ReadBytes(bytes.data(), n);
        if (bytes.contains(protocol::kReadyByte)) {
            ready = true;
            restoreDue_ = true;
        }
    }
    ready = ready || platform::GetTickCount() - openedAt_ >= kReadyTimeoutMs;
    if (ready) pending_ = false;
    return ready;
}

void BoardRestart::Await() {
    if (!pending_) return;
    const uint32_t elapsed = platform::GetTickCount() - openedAt_;
    const uint32_t left = elapsed >= kReadyTimeoutMs ? 0 : kReadyTimeoutMs - elapsed;
    platform::waitPumping(left, [this] { return Poll(); });
    pending_ = false;
}

std::vector<std::pair<uint8_t, uint8_t>> BoardRestart::TakeDrivesToRestore() {
    restoreDue_ = false;
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const auto& [pin, duty] : drives_)
        if (duty != 0) out.emplace_back(pin, duty);
    return out;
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
