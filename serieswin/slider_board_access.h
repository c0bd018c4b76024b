#pragma once
// The board as the series window reaches it in the program: the drives through the main
// window's sliders (so that the window shows where they stand, and a restarted board gets them
// back), the channels through the board link, the waits on the tick count with every other
// event handled meanwhile.

#include <functional>

#include "series/board_access.h"

namespace serieswin {

class SliderBoardAccess : public series::BoardAccess {
public:
    // Asked after every event of a wait: true stops the measurement.
    explicit SliderBoardAccess(std::function<bool()> stopRequested)
        : stopRequested_(std::move(stopRequested)) {}

    // A port error (the port closed, the device gone) is caught and taken as a board out of
    // reach, so that the series names it for the part.
    bool setDrives(int collectorDuty, int baseDuty) override;
    bool read(series::Reading* reading) override;
    bool readReference(double* meanCounts) override;
    bool wait(uint32_t ms) override;

private:
    std::function<bool()> stopRequested_;
};

}  // namespace serieswin
