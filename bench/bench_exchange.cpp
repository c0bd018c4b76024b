// One RdAna exchange over a pseudo-terminal with the simulated board, done three ways against
// the same board process (bjt-board-sim): a plain blocking termios write/read loop (the floor),
// our link, and a pyserial script (the tool a user would otherwise write); median and 99th
// percentile of each. Then the CPU that an unanswered 500 ms reply wait costs, against a second
// board process that never answers.
//
// Beside each way's times, the CPU its thread spent per exchange. Channel 5 (the fixed 5 V
// input) is read so that every way can check each reply. The three
// take turns in blocks, so that a change of load on a shared machine reaches all of them. Each
// way opens the line afresh and, as the link does, waits for the board's ready byte before its
// first frame. --short: one block of 50 rounds and two unanswered waits.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "bench/board_process.h"
#include "link/board_protocol.h"
#include "link/board_restart.h"
#include "platform/event_loop.h"
#include "platform/serial/afcomport.h"
#include "protocol/wire_protocol.h"
#include "tests/support/test_folder.h"

using boardlink::BoardProtocol;

namespace {

struct Plan {
    int blocks = 4;
    int rounds = 500;  // per block and way
    int silentWaits = 6;
};
constexpr int kWarmup = 10;  // rounds at the start of each block that are not counted
constexpr uint8_t kChannel = 5;
const protocol::Frame kFrame = protocol::analogRead(kChannel);
const int kReplyLength = protocol::replyLength(protocol::kAnalogRead);

bool goodCount(int count) { return count >= 1000 && count <= 1023; }

// One way's times in ms, and the CPU seconds its thread spent on them: a figure that load on
// the machine hardly moves, unlike the times.
struct Rounds {
    std::vector<double> ms;
    double cpu = 0;

    void add(const Rounds& r) {
        ms.insert(ms.end(), r.ms.begin(), r.ms.end());
        cpu += r.cpu;
    }
};

// Reads until the board's ready byte has come, as the link waits for it after an opening; what
// came before it is the line's. False when it did not come in time.
bool awaitReady(int fd) {
    const double deadline = bench::nowSeconds() + boardlink::BoardRestart::kReadyTimeoutMs / 1e3;
    for (;;) {
        const int left = int((deadline - bench::nowSeconds()) * 1e3);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char b;
        if (::read(fd, &b, 1) == 1 && b == protocol::kReadyByte) return true;
    }
}

Rounds termiosRounds(const std::string& path, int rounds) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    if (!awaitReady(fd)) {
        std::fprintf(stderr, "termios: no ready byte after the opening\n");
        std::exit(1);
    }
    Rounds r;
    double cpuStart = 0;
    for (int i = 0; i < kWarmup + rounds; ++i) {
        if (i == kWarmup) cpuStart = bench::threadCpuSeconds();
        const double start = bench::nowSeconds();
        (void)::write(fd, kFrame.bytes.data(), size_t(kFrame.size));
        int got = 0;
        char reply[protocol::kCountLength];
        while (got < kReplyLength) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(BoardProtocol::kReplyTimeoutMs)) <= 0) break;
            const ssize_t n = ::read(fd, reply + got, size_t(kReplyLength - got));
            if (n > 0) got += static_cast<int>(n);
        }
        const double ms = (bench::nowSeconds() - start) * 1e3;
        if (got != kReplyLength || !goodCount(protocol::decodeCount(reply[0], reply[1]))) {
            std::fprintf(stderr, "termios: bad reply in round %d\n", i);
            std::exit(1);
        }
        if (i >= kWarmup) r.ms.push_back(ms);
    }
    r.cpu = bench::threadCpuSeconds() - cpuStart;
    ::close(fd);
    return r;
}

Rounds linkRounds(platform::AfComPort& port, BoardProtocol& link, int rounds) {
    // Each way has the line to itself: the port is exclusive while open.
    port.OpenPort();
    Rounds r;
    double cpuStart = 0;
    for (int i = 0; i < kWarmup + rounds; ++i) {
        if (i == kWarmup) cpuStart = bench::threadCpuSeconds();
        const double start = bench::nowSeconds();
        const int count = link.RdAna(kChannel);
        const double ms = (bench::nowSeconds() - start) * 1e3;
        if (!goodCount(count)) {
            std::fprintf(stderr, "our link: bad reply %d in round %d\n", count, i);
            std::exit(1);
        }
        if (i >= kWarmup) r.ms.push_back(ms);
    }
    r.cpu = bench::threadCpuSeconds() - cpuStart;
    port.ClosePort();
    return r;
}

// The script's times and CPU, or no times (and why on stderr) when Python or pyserial is missing.
Rounds pyserialRounds(const std::string& path, int rounds) {
    const char* python = std::getenv("BENCH_PYTHON");
    const std::string command = std::string("'") + (python ? python : "/usr/bin/python3") + "' '" +
                                BENCH_PYSERIAL_SCRIPT + "' '" + path + "' --raw --rounds " +
                                std::to_string(rounds) + " --warmup " + std::to_string(kWarmup);
    Rounds r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    const bench::CNumbers c;  // the script writes "0.123"
    double ms;
    while (std::fscanf(p, "%lf", &ms) == 1) r.ms.push_back(ms);
    const bool cpuRead = std::fscanf(p, " cpu %lf", &r.cpu) == 1;
    if (pclose(p) != 0 || r.ms.size() != size_t(rounds) || !cpuRead) {
        std::fprintf(stderr, "pyserial: the script failed: %s\n", command.c_str());
        r.ms.clear();
    }
    return r;
}

void printRow(const char* name, const Rounds& r) {
    bench::print("  %-26s median %.3f ms  p99 %.3f ms  CPU %.1f us each\n", name,
                 bench::percentile(r.ms, 50), bench::percentile(r.ms, 99),
                 1e6 * r.cpu / double(r.ms.size()));
}

}  // namespace

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();  // as the program does
    QCoreApplication app(argc, argv);
    Plan plan;
    if (bench::shortMode(argc, argv)) plan = {1, 50, 2};
    TestFolder dir;
    const QString boardPath = dir.boardPath(), silentPath = dir.filePath("silent");

    const double loadBefore = bench::loadAverage();
    bench::BoardProcess board(boardPath.toStdString(), {"--quiet"});
    platform::AfComPort port;
    port.setObjectName("AfComPort1");
    port.setDeviceNames({{1, boardPath}, {2, silentPath}});
    port.setComNumber(1);
    BoardProtocol link(port);

    Rounds floor, ours, py;
    bool havePy = true;
    for (int block = 0; block < plan.blocks; ++block) {
        for (int k = 0; k < 3; ++k) {
            const int way = (block + k) % 3;
            if (way == 0) floor.add(termiosRounds(boardPath.toStdString(), plan.rounds));
            if (way == 1) ours.add(linkRounds(port, link, plan.rounds));
            if (way == 2 && havePy) {
                const Rounds r = pyserialRounds(boardPath.toStdString(), plan.rounds);
                havePy = !r.ms.empty();
                py.add(r);
            }
        }
    }

    // The unanswered waits: a board that reads every frame and never replies.
    bench::BoardProcess silent(silentPath.toStdString(), {"--quiet", "--fault", "silent"});
    port.setComNumber(2);
    port.OpenPort();
    const double cpuBefore = bench::threadCpuSeconds(), processBefore = bench::processCpuSeconds();
    const double wallBefore = bench::nowSeconds();
    int zeros = 0;
    for (int i = 0; i < plan.silentWaits; ++i) zeros += link.RdAna(kChannel) == 0;
    const double cpu = bench::threadCpuSeconds() - cpuBefore;
    const double processCpu = bench::processCpuSeconds() - processBefore;
    const double wall = bench::nowSeconds() - wallBefore;
    port.ClosePort();

    const double floorMedian = bench::percentile(floor.ms, 50);
    const double ourMedian = bench::percentile(ours.ms, 50);
    bench::print(
        "RdAna exchange over a pty with the simulated board in its own process (bjt-board-sim),\n"
        "%d rounds each, in %d blocks taken in turn (load average %.2f before, %.2f after)\n",
        plan.blocks * plan.rounds, plan.blocks, loadBefore, bench::loadAverage());
    printRow("termios write/read loop", floor);
    printRow("our link (RdAna)", ours);
    if (havePy)
        printRow("pyserial script", py);
    else
        bench::print("  pyserial script            not run (no /usr/bin/python3 with pyserial)\n");
    bench::print("  ours / termios medians     %.2f (target: within 1.50)\n",
                 ourMedian / floorMedian);
    if (havePy)
        bench::print("  ours / pyserial medians    %.2f (target: below 1.00)\n",
                     ourMedian / bench::percentile(py.ms, 50));
    bench::print(
        "Unanswered reply wait (%d in a row against a silent board, %d gave 0): %.1f ms wall "
        "each,\n"
        "  UI thread %.2f ms CPU each = %.2f %% of a core, process %.2f %% (target: below 5 %%)\n",
        plan.silentWaits, zeros, wall * 1e3 / plan.silentWaits, cpu * 1e3 / plan.silentWaits,
        100 * cpu / wall, 100 * processCpu / wall);
    return zeros == plan.silentWaits ? 0 : 1;
}
