/*
 * Tracks a board from the port's opening until it can take commands, and remembers which duties to
 * give back. An opening arms the wait, Poll() ends it by ready byte, timeout or closed port, and
 * Await() repeats Poll() while events run. Only the ready byte makes a restore due.
 */
#include "link/board_restart.h"

#include <QByteArray>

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
    // A restore left over from an earlier opening must wait for this opening's own ready byte;
    // drives_ is kept.
    restoreDue_ = false;
    saidReady_ = false;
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
            saidReady_ = true;
        }
    }
    ready = ready || platform::GetTickCount() - openedAt_ >= kReadyTimeoutMs;
    if (ready) pending_ = false;
    return ready;
}

void BoardRestart::Await() {
    if (!pending_) return;
    // Unsigned subtraction survives the tick count's wrap: opened at 0xFFFFFF00, now 0x100, gives
    // 512 elapsed and 1988 left.
    const uint32_t elapsed = platform::GetTickCount() - openedAt_;
    const uint32_t left = elapsed >= kReadyTimeoutMs ? 0 : kReadyTimeoutMs - elapsed;
    platform::waitPumping(left, [this] { return Poll(); });
    // The pumped wait can end before Poll() holds, as when the program is ending.
    pending_ = false;
}

std::vector<std::pair<uint8_t, uint8_t>> BoardRestart::TakeDrivesToRestore() {
    restoreDue_ = false;
    std::vector<std::pair<uint8_t, uint8_t>> out;
    // With 3 at 128 and 5 at 0, only (3, 128) is returned.
    for (const auto& [pin, duty] : drives_)
        if (duty != 0) out.emplace_back(pin, duty);
    return out;
}

}  // namespace boardlink
