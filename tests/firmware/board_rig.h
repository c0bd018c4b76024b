// A firmware board on the stepped clock with the PC's end of its line: tests send frames, run
// simulated time and get back exactly the bytes the firmware answered meanwhile.
#pragma once

#include <QByteArray>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "firmware/hil/circuit.h"
#include "firmware/hil/hil_board.h"
#include "tests/firmware/host_line.h"
#include "tests/support/test_folder.h"

// Analog inputs that read fixed counts (changeable between conversions), drives ignored.
class FixedCircuit : public bjthil::Circuit {
public:
    explicit FixedCircuit(const std::array<uint16_t, 8>& counts) {
        for (int i = 0; i < 8; ++i) counts_[i] = counts[i];
    }
    void setCount(int channel, uint16_t count) { counts_[channel] = count; }
    void setDuty(int, uint8_t, double) override {}
    uint32_t millivolts(int channel, double) override {
        return bjthil::millivoltsForCount(counts_[channel].load());
    }

private:
    std::atomic<uint16_t> counts_[8];
};

class BoardRig {
public:
    // Boots the firmware (10 ms of simulated time; what it sends meanwhile is kept apart) behind a
    // pty in a fresh temporary folder. supplyMillivolts: the chip's VCC, AVCC and AREF.
    explicit BoardRig(std::unique_ptr<bjthil::Circuit> circuit, uint32_t supplyMillivolts = 5000);

    bjthil::HilBoard& board() { return *board_; }
    // What the firmware sent while it booted, before any command.
    const QByteArray& bootBytes() const { return bootBytes_; }
    // Sends `bytes`, runs until the firmware has taken them all in and then `settleSeconds`
    // more, and returns every byte it sent meanwhile.
    QByteArray exchange(const QByteArray& bytes, double settleSeconds = 0.005);
    // Port, direction and timer registers: what a command could have driven.
    std::vector<uint8_t> driveRegisters();

private:
    TestFolder dir_;
    std::unique_ptr<bjthil::HilBoard> board_;
    HostLine line_;
    QByteArray bootBytes_;
};
