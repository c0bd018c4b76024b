// bjt-hil: the board's companion firmware on a simulated ATmega328P, wired to the test circuit
// model and served on a pseudo-terminal, so the program can be run against the very binary a
// user flashes.
//
//   bjt-hil --link PATH [--firmware ELF | --empty] [--bootloader HEX | --no-bootloader]
//           [--no-reset] [--throttle] [--no-noise] [--seed N] [--verbose] [--trace]
//           [--model CARD] [--thermal RTH,TAU] [--ambient C] [--adc-noise input|output|none]
//           [--clock-file PATH] [--vcc V] [--rc OHM] [--rb OHM]
//
// Serves until SIGINT or SIGTERM, then removes the link and prints how fast it ran.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "firmware/hil/hil_board.h"
#include "firmware/hil/model_circuit.h"
#include "sim/circuit_options.h"

namespace {

// Zero means keep serving, which works because signal numbers are positive. The type is the one
// the language lets a signal handler write while other code reads it.
volatile std::sig_atomic_t stopSignal = 0;

// The handler only stores the number. Stopping threads, removing the link and printing are not
// allowed inside a signal handler, so main does them once its loop sees the value.
void onSignal(int sig) { stopSignal = sig; }

// Goes to stdout when help was asked for and to stderr after a bad command line. The last
// arguments fill the %s places in order: firmware, bootloader, then the circuit options' own help
// text.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: bjt-hil --link PATH [--firmware ELF | --empty] [--bootloader HEX | "
                 "--no-bootloader] [--no-reset] [--throttle] [--no-noise] [--seed N] "
                 "[--verbose] [--trace]\n"
                 "               [--model CARD] [--thermal RTH,TAU] [--ambient C] "
                 "[--adc-noise input|output|none]\n"
                 "               [--clock-file PATH] [--vcc V] [--rc OHM] [--rb OHM]\n"
                 "  --link PATH     link the board's serial line (a pty) at PATH\n"
                 "  --firmware ELF  firmware to run (default %s)\n"
                 "  --bootloader HEX  start through this bootloader, as an Uno's fuses do\n"
                 "                  (default %s)\n"
                 "  --no-bootloader start the firmware at once\n"
                 "  --empty         a new board: erased flash and the bootloader alone, to flash\n"
                 "                  a firmware through it (--firmware is not read)\n"
                 "  --no-reset      opening the line does not restart the chip (as with a\n"
                 "                  capacitor from RESET to GND)\n"
                 "  --throttle      run at real time instead of as fast as possible\n"
                 "  --no-noise      converter readings without noise (--adc-noise none)\n"
                 "  --seed N        seed of the converter noise\n"
                 "  --verbose       simulator warnings and drive duty changes on stderr\n"
                 "  --trace         every byte on the serial line, in hex, on stderr\n"
                 "%s"
                 "  --clock-file PATH  keep the simulated microseconds in PATH's first 8 bytes\n"
                 "                  (a native 64-bit number), for a client's clock to follow\n"
                 "  --vcc V         the chip's supply, volts from 1.8 to 5.5 (default 5.0): its\n"
                 "                  converter's reference, against which channel 14 reads its\n"
                 "                  own 1.1 V reference, and its pins' high level\n",
                 BJT_FIRMWARE_ELF, BJT_BOOTLOADER_HEX, bjtsim::kCircuitOptionsHelp);
}

}  // namespace

// Returns 2 for a bad command line, 1 when the board cannot start or its firmware halted, and 0
// after help or a normal stop.
int main(int argc, char** argv) {
    bjthil::HilOptions options;
    options.firmware = BJT_FIRMWARE_ELF;
    options.bootloader = BJT_BOOTLOADER_HEX;
    options.resetOnOpen = true;
    bjtsim::CircuitParams params;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch that takes one, so it
        // ends in the final else with the usage text and exit code 2.
        const bool hasValue = i + 1 < argc;
        if (a == "--link" && hasValue) {
            options.linkPath = argv[++i];
        } else if (a == "--firmware" && hasValue) {
            options.firmware = argv[++i];
        } else if (a == "--bootloader" && hasValue) {
            options.bootloader = argv[++i];
        } else if (a == "--no-bootloader") {
            // An empty path is how HilOptions says no bootloader. Together with --empty it leaves
            // nothing to run, which the HilBoard constructor refuses by throwing.
            options.bootloader.clear();
        } else if (a == "--empty") {
            options.empty = true;
        } else if (a == "--no-reset") {
            options.resetOnOpen = false;
        } else if (a == "--throttle") {
            options.clock = bjthil::Clock::RealTime;
        } else if (a == "--no-noise") {
            params.noise = false;
        } else if (a == "--seed" && hasValue) {
            const char* const text = argv[++i];
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an older error
            // would be taken for a bad seed.
            errno = 0;
            // Base 0 follows the C prefixes: 0x10 is 16 and 010 is 8.
            const unsigned long long seed = std::strtoull(text, &end, 0);
            // Refuses, in turn, text without digits, trailing characters as in 12x, overflow, a
            // minus sign and numbers over 32 bits. The minus needs its own test because strtoull
            // wraps negatives: -18446744073709551615 would come back as 1.
            if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || seed > UINT32_MAX) {
                std::fprintf(stderr, "bjt-hil: bad --seed: a whole number from 0 to %u wanted\n",
                             unsigned(UINT32_MAX));
                usage(stderr);
                return 2;
            }
            params.seed = uint32_t(seed);
        } else if (hasValue && bjtsim::parseCircuitOption(a, argv[i + 1], &params, &why) !=
                                   bjtsim::OptionResult::NotMine) {
            // The circuit parser knew the option. A reason in `why` means it refused the value; an
            // empty `why` is taken as success.
            if (!why.empty()) {
                std::fprintf(stderr, "bjt-hil: %s\n", why.c_str());
                usage(stderr);
                return 2;
            }
            // The parser was handed argv[i + 1] without moving i, so the value is stepped over
            // here, or the next round would read it as an option.
            ++i;
        } else if (a == "--vcc" && hasValue) {
            const std::string text = argv[++i];
            double volts = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), volts);
            // The end check refuses trailing text such as 5V. The range is written as a negated
            // "inside" test so that nan, which from_chars accepts, fails too.
            if (ec != std::errc() || end != text.data() + text.size() ||
                !(volts >= 1.8 && volts <= 5.5)) {
                std::fprintf(stderr, "bjt-hil: bad --vcc: volts from 1.8 to 5.5 wanted\n");
                usage(stderr);
                return 2;
            }
            // The chip knows its supply to the millivolt; the circuit runs on that same figure.
            options.supplyMillivolts = uint32_t(std::lround(volts * 1000.0));
            // With --vcc 3.3004 the chip gets 3300 mV and the circuit 3.3 V, which
            // ModelCircuit::millivolts rounds back to 3300.
            params.supply = options.supplyMillivolts / 1000.0;
        } else if (a == "--clock-file" && hasValue) {
            options.clockFile = argv[++i];
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--trace") {
            options.traceSerial = true;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    // The link is the one setting without a default; an empty path given to --link ends here too.
    if (options.linkPath.empty()) {
        usage(stderr);
        return 2;
    }

    // Installed before the board exists, so a signal during start-up is remembered and the board
    // is still torn down in order. With the default action the process would die without running
    // destructors.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::unique_ptr<bjthil::HilBoard> board;
    try {
        // `options` is copied, not moved, because the message below still reads it.
        board = std::make_unique<bjthil::HilBoard>(options,
                                                   std::make_unique<bjthil::ModelCircuit>(params));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bjt-hil: %s\n", e.what());
        return 1;
    }
    std::printf("bjt-hil: %s on %s, linked at %s, %s\n",
                options.empty ? "an empty chip" : options.firmware.c_str(),
                board->slavePath().c_str(), board->linkPath().c_str(),
                options.clock == bjthil::Clock::RealTime ? "real time" : "free-running");
    // Output to a pipe is buffered, so without the flush a program waiting for this line might not
    // see it while the board serves.
    std::fflush(stdout);

    while (!stopSignal) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Read before the board is destroyed, as these values belong to it. A halted firmware does not
    // end the loop above; it only shows in the exit code.
    const double sim = board->seconds(), wall = board->wallSeconds();
    const bool halted = board->halted();
    // Destroyed here rather than at the end of main, so the link is gone before the summary
    // appears.
    board.reset();
    // The chip runs at 16 MHz, so 10 s simulated in 2 s of wall time prints 80.0 MHz and 5.00x.
    std::printf("bjt-hil: %.3f s simulated in %.3f s: %.1f MHz, %.2fx real time\n", sim, wall,
                sim * 16.0 / wall, sim / wall);
    return halted ? 1 : 0;
}
