// What the board's pins are wired to, as the harness sees it: PWM duties go in, millivolts at
// the analog inputs come out, both at a simulated time in seconds that never goes back.
// Called on the simulation thread only.
#pragma once

#include <cstdint>

namespace bjthil {

class Circuit {
public:
    virtual ~Circuit() = default;
    // A PWM pin's duty changed (0..255, as the firmware wrote it) at time t.
    virtual void setDuty(int pin, uint8_t duty, double tSeconds) = 0;
    // The voltage at analog input `channel` when a conversion starts at time t.
    virtual uint32_t millivolts(int channel, double tSeconds) = 0;
};

// The simulated converter turns millivolts into floor(mV * 1023 / reference). This is the
// smallest whole number of millivolts that it converts to `count` (0..1023) at that reference,
// so a circuit that thinks in counts gets exactly those counts back through the firmware.
constexpr uint32_t millivoltsForCount(uint16_t count, uint32_t referenceMillivolts = 5000) {
    return (count * referenceMillivolts + 1022u) / 1023u;
}

}  // namespace bjthil
