/*
 * Drives the board and reads its channels through the command link, turning a thrown exception or
 * an unanswered read into a plain false for the measurement. Waits go on handling events and end
 * early once the message loop is ending or the stop callback asks.
 */
#include "series/protocol_board_access.h"

#include <exception>

#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "platform/tick_count.h"
#include "protocol/wire_protocol.h"
#include "series/reference_reading.h"

namespace series {

namespace {
constexpr uint8_t kCollectorPin = 3;
constexpr uint8_t kBasePin = 5;
}  // namespace

bool ProtocolBoardAccess::setDrives(int collectorDuty, int baseDuty) {
    try {
        // The cast keeps only the low 8 bits, so a duty must lie in 0 to 255: 256 would go out as
        // 0.
        link_.WrAna(kCollectorPin, static_cast<uint8_t>(collectorDuty));
        link_.WrAna(kBasePin, static_cast<uint8_t>(baseDuty));
    } catch (const std::exception&) {
        return false;
    }
    return !platform::messageLoopEnding();
}

bool ProtocolBoardAccess::read(Reading* reading) {
    double* channels[] = {&reading->vu, &reading->vce, &reading->vi, &reading->vbe};
    try {
        for (uint8_t channel = 0; channel < 4; ++channel) {
            *channels[channel] = link_.RdAna(channel);
            // The flag tells only of the last read, so it is checked channel by channel. On false
            // the channels before this one are already stored, and *reading must not be used.
            if (!link_.LastReadReplied()) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ProtocolBoardAccess::readReference(double* meanCounts) {
    try {
        return meanReference(
            [this](uint16_t* count) {
                *count = link_.RdAna(protocol::kBandgapChannel);
                return link_.LastReadReplied();
            },
            meanCounts);
    } catch (const std::exception&) {
        return false;
    }
}

bool ProtocolBoardAccess::wait(uint32_t ms) {
    const auto stopped = [this] { return platform::messageLoopEnding() || (stop_ && stop_()); };
    if (stopped()) return false;
    platform::waitPumping(ms, stopped);
    return !stopped();
}

}  // namespace series
