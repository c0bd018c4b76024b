// bjt-board-sim: the simulated board on a pseudo-terminal, for the no-hardware demo and for
// tests that drive the real executable. SIGINT/SIGTERM end it (link removed), SIGUSR1 closes
// the line as if the board were unplugged, SIGUSR2 plugs it back in.
#include <signal.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sim/circuit_options.h"
#include "sim/pty_board.h"

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: bjt-board-sim --link PATH [--fault none|silent|short|late:MS|extra|"
                 "garbage]\n"
                 "                     [--time-scale X] [--reset-on-open MS] [--no-noise] "
                 "[--quiet]\n"
                 "                     [--model CARD] [--thermal RTH,TAU] [--ambient C]\n"
                 "                     [--adc-noise input|output|none]\n"
                 "%s",
                 bjtsim::kCircuitOptionsHelp);
}

int usage(const char* why) {
    std::fprintf(stderr, "bjt-board-sim: %s\n", why);
    printUsage(stderr);
    return 2;
}

bool parseFault(const std::string& s, bjtsim::Fault* f, int* lateMs) {
    using bjtsim::Fault;
    if (s == "none")
        *f = Fault::None;
    else if (s == "silent")
        *f = Fault::Silent;
    else if (s == "short")
        *f = Fault::Short;
    else if (s == "extra")
        *f = Fault::Extra;
    else if (s == "garbage")
        *f = Fault::Garbage;
    else if (s.rfind("late:", 0) == 0) {
        char* end = nullptr;
        const long ms = std::strtol(s.c_str() + 5, &end, 10);
        if (end == s.c_str() + 5 || *end != '\0' || ms < 0 || ms > 3600000) return false;
        *f = Fault::Late;
        *lateMs = int(ms);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bjtsim::PtyBoardOptions opts;
    bool quiet = false;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--link" && hasValue) {
            opts.linkPath = argv[++i];
        } else if (a == "--fault" && hasValue) {
            if (!parseFault(argv[++i], &opts.fault, &opts.lateMs)) return usage("bad --fault");
        } else if (a == "--time-scale" && hasValue) {
            // from_chars: the same whatever the C library's locale. It reads "inf" too, and an
            // infinite scale would leave the filters dead.
            const std::string x = argv[++i];
            const auto [end, ec] = std::from_chars(x.data(), x.data() + x.size(), opts.timeScale);
            if (ec != std::errc() || end != x.data() + x.size() || !std::isfinite(opts.timeScale) ||
                !(opts.timeScale > 0.0))
                return usage("bad --time-scale: a finite number above 0 wanted");
        } else if (a == "--reset-on-open" && hasValue) {
            const char* const text = argv[++i];
            char* end = nullptr;
            const long ms = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || ms < 0 || ms > 60000)
                return usage("bad --reset-on-open: ms from 0 to 60000 wanted");
            opts.resetOnOpenMs = int(ms);
        } else if (a == "--no-noise") {
            opts.circuit.noise = false;
        } else if (hasValue && bjtsim::parseCircuitOption(a, argv[i + 1], &opts.circuit, &why) !=
                                   bjtsim::OptionResult::NotMine) {
            if (!why.empty()) return usage(why.c_str());
            ++i;
        } else if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            return usage(("unexpected argument " + a).c_str());
        }
    }
    if (opts.linkPath.empty()) return usage("--link is required");
    opts.log = !quiet;

    // Blocked before the board's thread starts, so it inherits the mask and every one of these
    // signals reaches sigwait below instead of a handler.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        bjtsim::PtyBoard board(opts);
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                board.closeLine();
            } else if (sig == SIGUSR2) {
                try {
                    board.reopenLine();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "bjt-board-sim: %s\n", e.what());
                }
            } else {
                break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bjt-board-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
