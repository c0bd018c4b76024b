// bjt-board-sim: the simulated board on a pseudo-terminal, for the no-hardware demo and for
// tests that drive the real executable. SIGINT/SIGTERM end it (link removed), SIGUSR1 closes
// the line as if the board were unplugged, SIGUSR2 plugs it back in. With --batch, the lines
// typed on its input change the part in the socket: a number puts that part of the batch in,
// an empty line the next one, "0" empties the socket.
#include <signal.h>

#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "sim/board_connection.h"
#include "sim/circuit_options.h"
#include "sim/part_batch.h"
#include "sim/pty_board.h"

namespace {

// Both callers choose the stream: stdout for --help, stderr for a bad command line. The two
// circuit option lists take the places of the two %s, between the synopsis and the notes on the
// remaining options.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: bjt-board-sim --link PATH [--fault none|silent|short|late:MS|extra|"
                 "garbage]\n"
                 "                     [--time-scale X] [--reset-on-open MS] [--no-noise] "
                 "[--quiet]\n"
                 "                     [--model CARD] [--thermal RTH,TAU] [--ambient C]\n"
                 "                     [--adc-noise input|output|none] [--rc OHM] [--rb OHM]\n"
                 "                     [--supply V] [--bandgap V] [--no-bandgap]\n"
                 "                     [--socket-resistor ce:OHM|be:OHM]\n"
                 "                     [--batch SEED [--part N]] [--connect]\n"
                 "%s%s"
                 "  --no-bandgap         leave channel 14 unanswered, as a firmware older than\n"
                 "                       the reference's reading does\n"
                 "  --batch SEED         a batch of 24 parts of the --model's type, IS and BF\n"
                 "                       spread as a real batch's, parts 4 and 18 near-twins;\n"
                 "                       part N (1 to 24, default 1) in the socket; a line on\n"
                 "                       the input puts in part N, an empty one the next part,\n"
                 "                       0 empties the socket\n"
                 "  --connect            add the board to the configuration of the program bjt\n"
                 "                       beside this one (a [Ports] entry for PATH, and\n"
                 "                       [ArduSerCom] ComPort and Opened=1), so that bjt opens\n"
                 "                       it at its next start; every other line is kept\n",
                 bjtsim::kCircuitOptionsHelp, bjtsim::kBoardCircuitOptionsHelp);
}

// Returns the exit status, so that main can write "return usage(...)". A bad command line gives 2,
// while a failure to write the configuration or to serve the board gives 1.
int usage(const char* why) {
    std::fprintf(stderr, "bjt-board-sim: %s\n", why);
    printUsage(stderr);
    return 2;
}

// Writes *f only when the text is accepted, and *lateMs only for "late:MS", so a refused text
// leaves both as they were. For example "late:250" gives Fault::Late and 250.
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
        // The first test refuses "late:" with no digits, the second a tail as in "late:5s". A
        // number too large for long comes back as LONG_MAX and fails the upper bound, which also
        // keeps the cast to int below from losing anything.
        if (end == s.c_str() + 5 || *end != '\0' || ms < 0 || ms > 3600000) return false;
        *f = Fault::Late;
        *lateMs = int(ms);
    } else {
        return false;
    }
    return true;
}

// The file and the port bjt will find this board by, and whether it is told so already.
struct ProgramConfig {
    QString path;
    bjtsim::BoardConnection connection;
};

ProgramConfig programConfigFor(const std::string& linkPath) {
    ProgramConfig config;
    // The link /proc/self/exe leads to the running executable, so the configuration is looked for
    // from where the program lies and not from the directory it was started in.
    config.path =
        bjtsim::programConfigPath(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    config.connection = bjtsim::connectionFor(config.path, QString::fromStdString(linkPath));
    return config;
}

// Returns the exit status for connect(). printHowToConnect() drops it, because without --connect a
// full port table is no reason to stop serving.
int noFreePort(const ProgramConfig& config) {
    std::fprintf(stderr, "bjt-board-sim: every port from COM1 to COM16 is named in [Ports] of %s\n",
                 qPrintable(config.path));
    return 1;
}

// Written before the board serves, so that a file that cannot be written ends the run at once.
int connect(const ProgramConfig& config) {
    // Number 0 stands for no port left to give, so it is ruled out before the file is touched.
    if (config.connection.comNumber == 0) return noFreePort(config);
    try {
        bjtsim::writeConnection(config.path, config.connection);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "bjt-board-sim: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// For a person reading the terminal; stdout keeps the line's log alone.
void printHowToConnect(const ProgramConfig& config, bool connected) {
    const int n = config.connection.comNumber;
    // Number 0 is handled first because the messages below print n as a port. "connected" has to
    // come before "stored": config was read before connect() wrote the file, so "stored" still
    // tells the state before the write.
    if (n == 0) {
        noFreePort(config);
    } else if (connected) {
        std::fprintf(stderr,
                     "bjt-board-sim: wrote to %s:\n%s"
                     "bjt opens this board as COM %d when it starts (one already running reads "
                     "the file only at its start)\n",
                     qPrintable(config.path),
                     qPrintable(bjtsim::connectionLines(config.connection)), n);
    } else if (config.connection.stored) {
        std::fprintf(stderr,
                     "bjt-board-sim: %s names this board COM %d: bjt opens it when it starts\n",
                     qPrintable(config.path), n);
    } else {
        std::fprintf(stderr,
                     "bjt-board-sim: to use this board in bjt, add these lines to %s\n%s"
                     "then start bjt; or run bjt-board-sim with --connect to have them added\n",
                     qPrintable(config.path),
                     qPrintable(bjtsim::connectionLines(config.connection)));
    }
}

}  // namespace

namespace {

// A whole number from first to last, or -1.
long wholeNumber(const std::string& text, long first, long last) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol reads it as 0 and stops at the terminator, as
    // after a real number. With limits 1 and 24, "12" gives 12, while "12a" and "25" give -1. The
    // first limit must not be negative, or -1 could also be a valid answer.
    if (text.empty() || *end != '\0' || n < first || n > last) return -1;
    return n;
}

// The part a line of input asks for, 0 for the empty socket, -1 for a line that asks nothing.
int partAsked(const std::string& line, int current) {
    // Parts count from 1, so the remainder is taken before the 1 is added: 3 leads to 4, and 24
    // wraps round to 1.
    if (line.empty()) return current % bjtsim::kBatchParts + 1;
    return int(wholeNumber(line, 0, bjtsim::kBatchParts));
}

// The board the input's thread changes parts in, null once it is going away.
std::mutex liveBoardMutex;
// Read and written only with liveBoardMutex held. The input's thread keeps the lock through its
// call on the board, so the board cannot be destroyed in the middle of it.
bjtsim::PtyBoard* liveBoard = nullptr;

// A transistor that conducts next to nothing, so the circuit is solved as usual with no special
// case for a missing part. With a thermal voltage near 26 mV, an ideal junction at 5 V multiplies
// IS by about 1e83, which leaves some 1e-17 A. The other fields keep the record's defaults, not
// those of --model.
device::TransistorParams emptySocket() {
    device::TransistorParams p;
    p.is = 1e-100;
    p.br = 1e-6;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    bjtsim::PtyBoardOptions opts;
    // Stays -1 when no batch is asked for; 0 cannot be the mark, since it is a valid seed.
    long batchSeed = -1;
    int part = 1;
    bool quiet = false;
    bool connectProgram = false;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches none of the branches that take one,
        // and ends as an unexpected argument.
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
            // Comparing end with the end of the text refuses a tail, as in "2x" or "1,5", where
            // from_chars stops early without an error.
            if (ec != std::errc() || end != x.data() + x.size() || !std::isfinite(opts.timeScale) ||
                !(opts.timeScale > 0.0))
                return usage("bad --time-scale: a finite number above 0 wanted");
        } else if (a == "--reset-on-open" && hasValue) {
            const char* const text = argv[++i];
            char* end = nullptr;
            const long ms = std::strtol(text, &end, 10);
            // 0 is allowed and means no restart: PtyBoard::restartOnOpening() returns at once for
            // it.
            if (end == text || *end != '\0' || ms < 0 || ms > 60000)
                return usage("bad --reset-on-open: ms from 0 to 60000 wanted");
            opts.resetOnOpenMs = int(ms);
        } else if (a == "--batch" && hasValue) {
            // The upper limit is the largest 32-bit value, so the later cast to uint32_t keeps the
            // seed whole.
            batchSeed = wholeNumber(argv[++i], 0, 0xffffffffL);
            if (batchSeed < 0) return usage("bad --batch: a seed from 0 to 4294967295 wanted");
        } else if (a == "--part" && hasValue) {
            part = int(wholeNumber(argv[++i], 1, bjtsim::kBatchParts));
            if (part < 0) return usage("bad --part: a part from 1 to 24 wanted");
        } else if (a == "--no-noise") {
            opts.circuit.noise = false;
        } else if (a == "--no-bandgap") {
            opts.circuit.answersBandgap = false;
        } else if (hasValue && bjtsim::parseCircuitOption(a, argv[i + 1], &opts.circuit, &why) !=
                                   bjtsim::OptionResult::NotMine) {
            // An answer other than NotMine means the option was this parser's, and a text in why
            // is its complaint. why needs no clearing between options, as the first complaint ends
            // the run. The parser was handed argv[i + 1] without moving i, so the value is stepped
            // over here.
            if (!why.empty()) return usage(why.c_str());
            ++i;
        } else if (hasValue &&
                   bjtsim::parseBoardCircuitOption(a, argv[i + 1], &opts.circuit, &why) !=
                       bjtsim::OptionResult::NotMine) {
            if (!why.empty()) return usage(why.c_str());
            ++i;
        } else if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--connect") {
            connectProgram = true;
        } else {
            return usage(("unexpected argument " + a).c_str());
        }
    }
    // Checked after the loop, so that --help works without a link.
    if (opts.linkPath.empty()) return usage("--link is required");
    std::vector<device::TransistorParams> batch;
    if (batchSeed >= 0) {
        // Drawn once all options are read, so --model counts wherever it stands on the command
        // line. Part numbers start at 1 and the vector at 0: part 4 is batch[3].
        batch = bjtsim::partBatch(uint32_t(batchSeed), opts.circuit.transistor);
        opts.circuit.transistor = batch[part - 1];
    }
    opts.log = !quiet;
    const ProgramConfig config = programConfigFor(opts.linkPath);
    if (connectProgram) {
        // Leaves before the board exists, so a failed write creates no link.
        if (const int status = connect(config); status != 0) return status;
    }

    // Blocked before the board's thread starts, so it inherits the mask and every one of these
    // signals reaches sigwait below instead of a handler.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With the signal ignored, writing to a pipe whose reader has gone returns an error instead of
    // killing the process before the board's destructor has run.
    signal(SIGPIPE, SIG_IGN);

    try {
        bjtsim::PtyBoard board(opts);
        // Comes after the constructor, so the advice appears only for a board that is being
        // served.
        if (!quiet) printHowToConnect(config, connectProgram);
        // Without --batch the input is not read at all. The thread gets its own copies of batch,
        // part and quiet, because it is detached and may still run when main's locals are gone.
        if (!batch.empty()) {
            {
                std::lock_guard<std::mutex> lock(liveBoardMutex);
                liveBoard = &board;
            }
            // Detached: it waits on the input until the process ends.
            std::thread([batch, part, quiet]() mutable {
                // At the end of the input only this thread ends; the board goes on serving with
                // the last part.
                for (std::string line; std::getline(std::cin, line);) {
                    const int asked = partAsked(line, part);
                    if (asked < 0) {
                        std::fprintf(stderr, "bjt-board-sim: a part from 0 to 24 wanted\n");
                        continue;
                    }
                    // Taken after getline has returned. If it were held while waiting for input,
                    // main could not take it to shut down.
                    std::lock_guard<std::mutex> lock(liveBoardMutex);
                    if (!liveBoard) return;
                    liveBoard->setTransistor(asked ? batch[asked - 1] : emptySocket());
                    // Emptying the socket leaves part alone, so after "5" and "0" an empty line
                    // puts in part 6.
                    if (asked) part = asked;
                    if (!quiet) std::printf("part %d in the socket\n", asked);
                    // Output to a pipe is buffered in blocks, so without the flush a program
                    // reading it might wait long for this line.
                    std::fflush(stdout);
                }
            }).detach();
        }
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                board.closeLine();
            } else if (sig == SIGUSR2) {
                // A failed reopening is reported and the loop goes on, so another SIGUSR2 can try
                // again.
                try {
                    board.reopenLine();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "bjt-board-sim: %s\n", e.what());
                }
            } else {
                // SIGINT, SIGTERM and SIGHUP end here, leaving the loop so that the board is
                // destroyed in the normal way.
                break;
            }
        }
        // Waits for a change of part in progress, then leaves null for the input's thread to find.
        // The lock is declared after the board and so is released before the board is destroyed; a
        // thread waiting for it then sees the null and returns.
        std::lock_guard<std::mutex> lock(liveBoardMutex);
        liveBoard = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bjt-board-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
