// One RdAna exchange over a pseudo-terminal with the simulated board: our link (median and
// 99th percentile) beside a plain blocking termios write/read loop, and the CPU that one
// unanswered 500 ms reply wait costs.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_support.h"
#include "link/boardprotocol.h"
#include "platform/apppath.h"
#include "platform/serial/afcomport.h"
#include "sim/pty_board.h"

namespace {

constexpr int kRounds = 2000;

std::vector<double> termiosFloor(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const double start = bench::nowSeconds();
        (void)::write(fd, "A0", 2);
        int got = 0;
        char reply[2];
        while (got < 2) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 500) <= 0) break;
            const ssize_t n = ::read(fd, reply + got, 2 - got);
            if (n > 0) got += static_cast<int>(n);
        }
        times.push_back((bench::nowSeconds() - start) * 1e3);
    }
    ::close(fd);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString link = dir.filePath("board");
    platform::setExecutableFilePathForTests(dir.filePath("bjt"));
    QFile ini(dir.filePath("bjt.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QString("[Ports]\nCOM1=%1\n").arg(link).toUtf8());
    ini.close();

    bjtsim::PtyBoardOptions options;
    options.linkPath = link.toStdString();
    bjtsim::PtyBoard board(options);

    const std::vector<double> floor = termiosFloor(link.toStdString());

    platform::AfComPort port;
    port.setObjectName("AfComPort1");
    port.setComNumber(1);
    port.OpenPort();
    BoardProtocol protocol(port);
    std::vector<double> ours;
    for (int i = 0; i < kRounds; ++i) {
        const double start = bench::nowSeconds();
        protocol.RdAna(0);
        ours.push_back((bench::nowSeconds() - start) * 1e3);
    }

    board.setFault(bjtsim::Fault::Silent);
    const double cpuBefore = bench::threadCpuSeconds(), wallBefore = bench::nowSeconds();
    protocol.RdAna(0);
    const double cpu = bench::threadCpuSeconds() - cpuBefore, wall = bench::nowSeconds() - wallBefore;

    const double floorMedian = bench::percentile(floor, 50), ourMedian = bench::percentile(ours, 50);
    std::printf("RdAna exchange over a pty with the simulated board, %d rounds each\n", kRounds);
    std::printf("  termios write/read loop  median %.3f ms  p99 %.3f ms\n", floorMedian, bench::percentile(floor, 99));
    std::printf("  our link (RdAna)         median %.3f ms  p99 %.3f ms\n", ourMedian, bench::percentile(ours, 99));
    std::printf("  ratio of medians         %.2f (target: within 1.5)\n", ourMedian / floorMedian);
    std::printf("Unanswered reply wait: %.1f ms wall, %.2f ms CPU = %.2f %% of a core (target: below 5 %%)\n",
                wall * 1e3, cpu * 1e3, 100 * cpu / wall);
    return 0;
}
