#pragma once
// The board reached through the program's command protocol: the drives by WrAna, the channels
// by RdAna, the waits on the tick count with every other event handled meanwhile.

#include <functional>

#include "link/board_protocol.h"
#include "series/board_access.h"

namespace series {

class ProtocolBoardAccess : public BoardAccess {
public:
    explicit ProtocolBoardAccess(boardlink::BoardProtocol& link) : link_(link) {}

    // A port error (the device gone) is caught and reported as a board out of reach: the
    // series names the part's failure instead of leaving a handler half done.
    bool setDrives(int collectorDuty, int baseDuty) override;
    bool read(Reading* reading) override;
    bool readReference(double* meanCounts) override;
    bool wait(uint32_t ms) override;

    // Asked after every event of a wait: true makes the wait, and the measurement, stop.
    void setStopRequested(std::function<bool()> stop) { stop_ = std::move(stop); }

private:
    boardlink::BoardProtocol& link_;
    std::function<bool()> stop_;
};

}  // namespace series
