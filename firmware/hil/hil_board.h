// The board in the loop: the real firmware ELF running on a simulated ATmega328P at 16 MHz,
// its UART0 served on a pseudo-terminal, its drive pins 3 and 5 and its analog inputs wired to
// a circuit, all in simulated time.
//
// One thread runs the simulation; every public call is safe from any other thread. The clock
// either runs free (as fast as the host allows), at real time (so that wall-clock waits of a
// client match the circuit's time constants), or only when told to (tests).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/hil/circuit.h"

struct avr_t;

namespace bjthil {

class UartPty;
class PwmProbe;
class AdcFeed;
class PinEnvironment;
class WatchdogFix;
class ClockFile;

enum class Clock { FreeRunning, RealTime, Stepped };

struct HilOptions {
    std::string firmware;  // the ELF the Makefile builds
    std::string linkPath;  // where the pty slave is linked
    Clock clock = Clock::FreeRunning;
    bool verbose = false;      // simavr's warnings and every duty change on stderr
    bool traceSerial = false;  // every byte on the line, in hex, on stderr
    // An Intel HEX bootloader to start through, placed as an Uno's fuses place it (a 512-byte
    // boot section, reset vector at its start); empty: the sketch starts at once.
    std::string bootloader;
    // A new board: the application flash erased (0xFF), the bootloader alone; `firmware` is
    // not read. Needs a bootloader.
    bool empty = false;
    // Restart the chip whenever a client opens the line while no other holds it, as the rise
    // of DTR does on an Uno or a Nano (MCUSR then says external reset).
    bool resetOnOpen = false;
    // VCC, AVCC and AREF in millivolts (simavr assumes 3300): the converter's reference, which
    // the chip's bandgap on channel 14 is read against, and the pins' high level. The circuit
    // behind the pins must run on the same supply.
    uint32_t supplyMillivolts = 5000;
    // Where to publish the simulated time after every batch of instructions (see ClockFile);
    // empty: nowhere.
    std::string clockFile;
};

struct PinState {
    bool output;  // DDR bit
    bool port;    // PORT bit: level written, or pull-up on an input
    bool level;   // PIN bit: what digitalRead sees
};

class HilBoard {
public:
    // Loads the firmware and starts the simulation (held at cycle 0 with Clock::Stepped).
    // Throws std::runtime_error when the ELF cannot be read or is no AVR ELF, an empty chip has no
    // bootloader or the pty cannot be set up.
    HilBoard(HilOptions options, std::unique_ptr<Circuit> circuit);
    // Stops the simulation and removes the link.
    ~HilBoard();
    HilBoard(const HilBoard&) = delete;
    HilBoard& operator=(const HilBoard&) = delete;

    const std::string& linkPath() const;
    const std::string& slavePath() const;

    uint64_t cycles() const { return cycles_.load(); }
    double seconds() const;
    // Wall-clock seconds since the simulation started.
    double wallSeconds() const;

    // Clock::Stepped only: runs `seconds` more of simulated time, then returns.
    void advance(double seconds);
    // Waits until the simulated time reaches `simSeconds`; false if the wall-clock timeout
    // passed first or the firmware halted.
    bool waitUntil(double simSeconds, std::chrono::milliseconds wallTimeout);

    // Duty last seen on pin 3 or 5 (0..255), -1 for any other pin.
    int duty(int pin) const;
    // Register state of a digital pin 0..19, read on the simulation thread.
    PinState pinState(int pin);
    // One data-space register (an address as in the datasheet's data memory map).
    uint8_t readRegister(uint16_t address);
    // Drives a pin from outside (level 0 or 1), or releases it (-1).
    void drivePin(int pin, int level);

    // Serial traffic so far: bytes given to the firmware, bytes it sent, bytes still queued.
    uint64_t bytesToFirmware() const;
    uint64_t bytesFromFirmware() const;
    uint64_t bytesWaiting() const;
    // Clients holding the line now.
    int lineHolders() const;
    // Conversions the firmware started.
    uint64_t conversions();

    // True once the firmware has crashed or stopped; the simulation then stays where it is.
    bool halted() const { return halted_.load(); }
    // Restarts of the chip so far (a reset on opening or the watchdog's), and the simulated
    // time of the last reset on opening (-1 before the first).
    uint64_t resets() const { return resets_.load(); }
    double lastOpenResetSeconds() const { return lastOpenReset_.load(); }

private:
    void run();
    void runBatch();
    static void onChipReset(avr_t* avr);
    void resetOnOpening();
    void paceBootloader();
    void serveCalls();
    // Runs `f` on the simulation thread between two instructions and waits for it.
    void onSimThread(const std::function<void()>& f);

    HilOptions options_;
    std::unique_ptr<Circuit> circuit_;
    // simavr's teardown of the chip, then its memory.
    struct ChipDeleter {
        void operator()(avr_t* avr) const;
    };
    std::unique_ptr<avr_t, ChipDeleter> avr_;
    std::unique_ptr<UartPty> uart_;
    std::unique_ptr<PwmProbe> pwm_;
    std::unique_ptr<AdcFeed> adc_;
    std::unique_ptr<PinEnvironment> pins_;
    std::unique_ptr<WatchdogFix> watchdog_;
    std::unique_ptr<ClockFile> clockFile_;
    std::chrono::steady_clock::time_point started_;

    std::atomic<uint64_t> cycles_{0};
    std::atomic<int> duty3_{-1}, duty5_{-1};
    std::atomic<bool> halted_{false};
    void (*coreReset_)(avr_t*) = nullptr;  // simavr's own reset hook of the core
    uint64_t openingsSeen_ = 0;            // simulation thread
    // Where the bootloader lies (0: none), and since when it has been running at real time;
    // simulation thread.
    uint32_t bootStart_ = 0;
    bool bootPaced_ = false;
    std::chrono::steady_clock::time_point bootPacedWall_;
    double bootPacedSim_ = 0;
    std::atomic<uint64_t> resets_{0};
    std::atomic<double> lastOpenReset_{-1.0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> callsPending_{false};

    std::mutex mutex_;
    std::condition_variable wake_;      // to the simulation thread: calls, a new target, stop
    std::condition_variable progress_;  // from it: calls served, target reached
    std::vector<std::function<void()>> calls_;
    uint64_t callsPosted_ = 0, callsServed_ = 0;
    uint64_t targetCycle_ = 0;  // Clock::Stepped: run up to here

    std::thread thread_;
};

}  // namespace bjthil
