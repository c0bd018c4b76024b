// Serves the simulated UART0 on a pseudo-terminal, linked at a path of the user's choice.
//
// Bytes that a client writes to the pty slave reach the firmware one per frame time of the line
// (10 bits at 115200 baud) while the UART says it has room (XON); bytes the firmware sends go
// straight to the client while one holds the line. The line server (pty/line_server.h) keeps
// the line up while clients come and go and counts its openings as a board sees DTR rise; the
// firmware says its own ready byte. The simulation side never blocks.
#pragma once

#include <simavr/sim_avr.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pty/line_server.h"

namespace bjthil {

class UartPty {
public:
    // Opens the pty, makes the line raw at 115200 and links `linkPath` to the slave, replacing
    // a symlink already there. Throws std::runtime_error when any of that fails.
    explicit UartPty(const std::string& linkPath);
    // Stops the reader, removes the link (if it is still ours) and closes the pty.
    ~UartPty();
    UartPty(const UartPty&) = delete;
    UartPty& operator=(const UartPty&) = delete;

    // Connects the bridge to UART0 of `avr`; call once, on the simulation thread or before it
    // runs. The bridge must outlive the simulation.
    void attach(avr_t* avr);
    // Connects again after a reset of the chip, which drops every cycle timer; simulation
    // thread only.
    void rearm(avr_t* avr);
    // Times a client opened the line while no other held it, so far.
    uint64_t openings() const { return openings_.load(); }
    // Each opening restarts the chip: from now on no byte is fed after an opening until
    // openingHandled() says the chip has been reset for it. Call before the simulation runs.
    void holdBytesUntilReset() { holdUntilReset_ = true; }
    // The chip has been reset for the openings up to `count`; simulation thread only.
    void openingHandled(uint64_t count) { openingsHandled_ = count; }
    // Clients holding the line now; the firmware's bytes reach the line only while one does.
    int holders() const { return line_->holders(); }
    // Hears every byte on the simulation thread: toFirmware true for the client's bytes as the
    // firmware gets them, false for the firmware's. Set it before the simulation runs.
    using Tap = std::function<void(bool toFirmware, uint8_t byte)>;
    void setTap(Tap tap) { tap_ = std::move(tap); }

    const std::string& linkPath() const { return line_->linkPath(); }
    const std::string& slavePath() const { return slavePath_; }
    // Bytes handed to the firmware so far, and bytes it has sent.
    uint64_t bytesToFirmware() const { return toFirmware_.load(); }
    uint64_t bytesFromFirmware() const { return fromFirmware_.load(); }
    // Bytes a client has written that the firmware has not been given yet.
    uint64_t bytesWaiting() const { return waiting_.load(); }

private:
    static void onOutput(avr_irq_t* irq, uint32_t value, void* param);
    static void onXon(avr_irq_t* irq, uint32_t value, void* param);
    static void onXoff(avr_irq_t* irq, uint32_t value, void* param);
    static avr_cycle_count_t feed(avr_t* avr, avr_cycle_count_t when, void* param);
    void take(std::string_view bytes);

    std::atomic<uint64_t> openings_{0};
    std::mutex mutex_;
    std::deque<uint8_t> pending_;  // from the client, not yet fed; guarded by mutex_
    std::atomic<uint64_t> waiting_{0};
    std::atomic<uint64_t> toFirmware_{0};
    std::atomic<uint64_t> fromFirmware_{0};

    // Simulation thread only.
    Tap tap_;
    avr_irq_t* input_ = nullptr;
    avr_cycle_count_t frameCycles_ = 0;
    bool xon_ = false;
    bool holdUntilReset_ = false;
    uint64_t openingsHandled_ = 0;

    std::unique_ptr<pty::LineServer> line_;  // last: its thread calls take()
    std::string slavePath_;                  // the line never goes away
};

}  // namespace bjthil
