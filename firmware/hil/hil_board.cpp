#include "firmware/hil/hil_board.h"

#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_regbit.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "firmware/hil/adc_feed.h"
#include "firmware/hil/atmega328p.h"
#include "firmware/hil/bootloader.h"
#include "firmware/hil/clock_file.h"
#include "firmware/hil/elf_file.h"
#include "firmware/hil/pin_environment.h"
#include "firmware/hil/pwm_probe.h"
#include "firmware/hil/uart_pty.h"
#include "firmware/hil/watchdog_fix.h"

namespace bjthil {

namespace {

constexpr const char* kMcu = "atmega328p";
constexpr int kBatch = 10000;  // instructions between two looks at the outside
constexpr avr_cycle_count_t kPwmSamplePeriod = 256;  // 16 us

double toSeconds(uint64_t cycles) { return double(cycles) / m328p::kClockHz; }

// simavr logs through one global hook. Loading an ELF logs with no avr at all; keep that and
// everything below the avr's own level quiet.
void logger(avr_t* avr, const int level, const char* format, va_list ap) {
    if (level > (avr ? int(avr->log) : int(LOG_ERROR))) return;
    std::vfprintf(stderr, format, ap);
}

// Sleeping firmware would make simavr sleep in real time; our clock is our own business.
void noSleep(avr_t*, avr_cycle_count_t) {}

// What elf_read_firmware allocated; avr_load_firmware has copied what it needs.
void freeFirmware(elf_firmware_t& fw) {
    std::free(fw.flash);
    std::free(fw.eeprom);
    for (uint32_t i = 0; i < fw.symbolcount; ++i) std::free(fw.symbol[i]);
    std::free(fw.symbol);
}

}  // namespace

HilBoard::HilBoard(HilOptions options, std::unique_ptr<Circuit> circuit)
    : options_(std::move(options)), circuit_(std::move(circuit)) {
    avr_global_logger_set(logger);
    if (!options_.clockFile.empty()) clockFile_ = std::make_unique<ClockFile>(options_.clockFile);

    elf_firmware_t fw{};
    if (options_.empty && options_.bootloader.empty())
        throw std::runtime_error("an empty chip needs a bootloader to be flashed through");
    if (!options_.empty) {
        const std::string why = whyNotAnAvrElf(options_.firmware);
        if (!why.empty()) throw std::runtime_error(why);
    }
    if (!options_.empty && elf_read_firmware(options_.firmware.c_str(), &fw) != 0)
        throw std::runtime_error("cannot read firmware " + options_.firmware);
    // An Arduino ELF carries no MCU section: name the chip and its clock ourselves.
    fw.frequency = m328p::kClockHz;
    fw.vcc = fw.avcc = fw.aref = options_.supplyMillivolts;

    avr_.reset(avr_make_mcu_by_name(kMcu));
    if (!avr_) {
        freeFirmware(fw);
        throw std::runtime_error("simavr does not know the atmega328p");
    }
    avr_init(avr_.get());
    avr_->log = options_.verbose ? LOG_WARNING : LOG_ERROR;
    avr_load_firmware(avr_.get(), &fw);
    freeFirmware(fw);
    avr_->frequency = m328p::kClockHz;
    avr_->vcc = avr_->avcc = avr_->aref = options_.supplyMillivolts;
    avr_->sleep = noSleep;
    // Erased flash reads 0xFF: a chip fresh from the factory, or after a chip erase.
    if (options_.empty) std::memset(avr_->flash, 0xFF, avr_->flashend + 1);
    if (!options_.bootloader.empty()) {
        for (const std::string& w :
             installBootloader(avr_.get(), readHex(options_.bootloader), kUnoBootStart))
            std::fprintf(stderr, "bjt-hil: %s: %s\n", options_.bootloader.c_str(), w.c_str());
        bootStart_ = kUnoBootStart;
    }
    // A reset drops every cycle timer: the bridges must be connected again each time.
    avr_->custom.data = this;
    coreReset_ = avr_->reset;
    avr_->reset = onChipReset;

    uart_ = std::make_unique<UartPty>(options_.linkPath);
    uart_->attach(avr_.get());
    if (options_.resetOnOpen) uart_->holdBytesUntilReset();
    if (options_.traceSerial)
        uart_->setTap([this](bool toFirmware, uint8_t b) {
            std::fprintf(stderr, "[%10.6f s] %s %02x\n", toSeconds(avr_->cycle),
                         toFirmware ? "->" : "<-", b);
        });
    pwm_ = std::make_unique<PwmProbe>([this](int pin, uint8_t duty, avr_cycle_count_t cycle) {
        (pin == 3 ? duty3_ : duty5_) = duty;
        circuit_->setDuty(pin, duty, toSeconds(cycle));
        if (options_.verbose)
            std::fprintf(stderr, "[%10.6f s] pin %d duty %u\n", toSeconds(cycle), pin, duty);
    });
    pwm_->attach(avr_.get(), kPwmSamplePeriod);
    adc_ = std::make_unique<AdcFeed>([this](int channel, avr_cycle_count_t cycle) {
        return circuit_->millivolts(channel, toSeconds(cycle));
    });
    adc_->attach(avr_.get());
    pins_ = std::make_unique<PinEnvironment>();
    pins_->attach(avr_.get());
    watchdog_ = std::make_unique<WatchdogFix>();
    watchdog_->attach(avr_.get());

    started_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { run(); });
}

HilBoard::~HilBoard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The chip ends before the bridges attached to it.
    avr_.reset();
}

void HilBoard::ChipDeleter::operator()(avr_t* avr) const {
    avr_terminate(avr);
    std::free(avr);
}

const std::string& HilBoard::linkPath() const { return uart_->linkPath(); }
const std::string& HilBoard::slavePath() const { return uart_->slavePath(); }
double HilBoard::seconds() const { return toSeconds(cycles_.load()); }

double HilBoard::wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

uint64_t HilBoard::bytesToFirmware() const { return uart_->bytesToFirmware(); }
uint64_t HilBoard::bytesFromFirmware() const { return uart_->bytesFromFirmware(); }
uint64_t HilBoard::bytesWaiting() const { return uart_->bytesWaiting(); }
int HilBoard::lineHolders() const { return uart_->holders(); }

int HilBoard::duty(int pin) const {
    return pin == 3 ? duty3_.load() : pin == 5 ? duty5_.load() : -1;
}

void HilBoard::advance(double seconds) {
    if (options_.clock != Clock::Stepped)
        throw std::logic_error("advance() needs the stepped clock");
    std::unique_lock<std::mutex> lock(mutex_);
    targetCycle_ = cycles_.load() + uint64_t(seconds * m328p::kClockHz + 0.5);
    wake_.notify_all();
    progress_.wait(lock, [this] { return cycles_.load() >= targetCycle_ || halted_.load(); });
}

bool HilBoard::waitUntil(double simSeconds, std::chrono::milliseconds wallTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + wallTimeout;
    while (seconds() < simSeconds) {
        if (halted_.load() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

PinState HilBoard::pinState(int pin) {
    const m328p::PinLocation loc = m328p::pinLocation(pin);
    const uint8_t mask = uint8_t(1u << loc.bit);
    PinState s{};
    onSimThread([&] {
        s.output = avr_->data[loc.ddrReg] & mask;
        s.port = avr_->data[loc.portReg] & mask;
        s.level = avr_->data[loc.pinReg] & mask;
    });
    return s;
}

uint8_t HilBoard::readRegister(uint16_t address) {
    uint8_t v = 0;
    onSimThread([&] { v = avr_->data[address]; });
    return v;
}

void HilBoard::drivePin(int pin, int level) {
    onSimThread([&] { pins_->drive(pin, level); });
}

uint64_t HilBoard::conversions() {
    uint64_t n = 0;
    onSimThread([&] { n = adc_->conversions(); });
    return n;
}

void HilBoard::onSimThread(const std::function<void()>& f) {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(f);
    const uint64_t ticket = ++callsPosted_;
    callsPending_ = true;
    wake_.notify_all();
    progress_.wait(lock, [&] { return callsServed_ >= ticket; });
}

void HilBoard::serveCalls() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.swap(calls_);
        callsPending_ = false;
    }
    for (auto& f : calls) f();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callsServed_ += calls.size();
    }
    progress_.notify_all();
}

void HilBoard::run() {
    while (!stop_.load()) {
        if (callsPending_.load()) serveCalls();
        const bool stepped = options_.clock == Clock::Stepped;
        bool idle = halted_.load();
        if (stepped && !idle) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle = avr_->cycle >= targetCycle_;
        }
        if (idle) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                return stop_.load() || !calls_.empty() ||
                       (stepped && !halted_.load() && avr_->cycle < targetCycle_);
            });
            continue;
        }
        if (watchdog_->resetDue()) {
            watchdog_->done();
            avr_reset(avr_.get());
            avr_regbit_set(avr_.get(), avr_->reset_flags.wdrf);
        }
        if (options_.resetOnOpen && uart_->openings() != openingsSeen_) {
            openingsSeen_ = uart_->openings();
            resetOnOpening();
            uart_->openingHandled(openingsSeen_);
        }
        runBatch();
        if (options_.clock == Clock::RealTime) {
            const double ahead = seconds() - wallSeconds();
            if (ahead > 0.001) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
        } else if (options_.clock == Clock::FreeRunning) {
            paceBootloader();
        }
    }
}

void HilBoard::onChipReset(avr_t* avr) {
    auto* self = static_cast<HilBoard*>(avr->custom.data);
    if (self->coreReset_) self->coreReset_(avr);
    if (self->uart_) self->uart_->rearm(avr);
    if (self->pwm_) self->pwm_->rearm(avr);
    // simavr's own watchdog may have reset the chip just after ours fell due: one restart.
    if (self->watchdog_) self->watchdog_->chipReset(avr);
    self->resets_++;
}

// DTR rose: the capacitor on RESET pulls it low for a moment, the chip restarts from its
// reset vector (the bootloader, with the fuses of an Uno) and MCUSR says why.
void HilBoard::resetOnOpening() {
    avr_reset(avr_.get());
    avr_regbit_set(avr_.get(), avr_->reset_flags.extrf);
    lastOpenReset_ = toSeconds(avr_->cycle);
    // Openings that come closer together than a batch restart the chip once; the count says
    // how many there were.
    if (options_.verbose)
        std::fprintf(stderr, "[%10.6f s] reset: the port was opened (opening %llu)\n",
                     toSeconds(avr_->cycle), static_cast<unsigned long long>(openingsSeen_));
}

// A flasher keeps its time on the wall clock: its first sync comes some hundred milliseconds
// after its opening, and the bootloader must still be listening then. So the bootloader runs
// at real time (never faster) while the sketch runs free; a cap on the whole chip would slow
// every free-running client for the sake of the few seconds a flasher needs.
void HilBoard::paceBootloader() {
    if (bootStart_ == 0 || avr_->pc < bootStart_) {
        bootPaced_ = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!bootPaced_) {
        bootPaced_ = true;
        bootPacedWall_ = now;
        bootPacedSim_ = seconds();
        return;
    }
    const double ahead =
        (seconds() - bootPacedSim_) - std::chrono::duration<double>(now - bootPacedWall_).count();
    if (ahead > 0.001) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
}

void HilBoard::runBatch() {
    uint64_t limit = UINT64_MAX;
    if (options_.clock == Clock::Stepped) {
        std::lock_guard<std::mutex> lock(mutex_);
        limit = targetCycle_;
    }
    for (int i = 0; i < kBatch && avr_->cycle < limit; ++i) {
        const int state = avr_run(avr_.get());
        if (state == cpu_Done || state == cpu_Crashed) {
            std::fprintf(stderr, "bjt-hil: the firmware %s at %.6f s\n",
                         state == cpu_Done ? "stopped" : "crashed", toSeconds(avr_->cycle));
            halted_ = true;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cycles_ = avr_->cycle;
    }
    if (clockFile_) clockFile_->publish(avr_->cycle / (m328p::kClockHz / 1000000));
    progress_.notify_all();
}

}  // namespace bjthil
