/*
 * Gives the measurement its board access through the program's own forms: the drives are set by
 * moving the main form's two sliders, and the channels are read over the serial form's link.
 * Failures come back as false, not as exceptions.
 */
#include "serieswin/slider_board_access.h"

#include <exception>

#include "analyser/unit1.h"
#include "link/uardusercom.h"
#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "protocol/wire_protocol.h"
#include "series/reference_reading.h"

namespace serieswin {

bool SliderBoardAccess::setDrives(int collectorDuty, int baseDuty) {
    if (!FormArduSerCom->AfComPort1->IsOpen()) return false;
    try {
        Form1->TrackBar1->setPosition(collectorDuty);
        Form1->TrackBar2->setPosition(baseDuty);
    } catch (const std::exception&) {
        return false;
    }
    // Moving a slider returns no result, so the port is asked again: one that closed during the
    // moves is reported here.
    return FormArduSerCom->AfComPort1->IsOpen();
}

bool SliderBoardAccess::read(series::Reading* reading) {
    double* channels[] = {&reading->vu, &reading->vce, &reading->vi, &reading->vbe};
    try {
        for (uint8_t channel = 0; channel < 4; ++channel) {
            *channels[channel] = FormArduSerCom->RdAna(channel);
            // Checked after each channel, as the value alone does not tell an answer from a
            // missing one.
            if (!FormArduSerCom->LastReadReplied()) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SliderBoardAccess::readReference(double* meanCounts) {
    if (!FormArduSerCom->AfComPort1->IsOpen()) return false;
    try {
        return series::meanReference(
            [](uint16_t* count) {
                *count = FormArduSerCom->RdAna(protocol::kBandgapChannel);
                return FormArduSerCom->LastReadReplied();
            },
            meanCounts);
    } catch (const std::exception&) {
        return false;
    }
}

bool SliderBoardAccess::wait(uint32_t ms) {
    // An empty callback means no stop; calling it would throw.
    const auto stopped = [this] {
        return platform::messageLoopEnding() || (stopRequested_ && stopRequested_());
    };
    // Asked before the wait, so a stop already requested costs no time, and again after it, to
    // tell a full wait from one cut short.
    if (stopped()) return false;
    platform::waitPumping(ms, stopped);
    return !stopped();
}

}  // namespace serieswin
