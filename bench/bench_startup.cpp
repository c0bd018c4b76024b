// Start-up and peak memory of the real program (build/bjt), measured from outside it.
//
// It starts an Xvfb of its own and the simulated board (bjt-board-sim) in their own processes,
// puts a copy of bjt in a temporary folder whose bjt.ini reconnects to the board at start, as
// a user's would, and then starts bjt several times. For each start it takes the time just
// before the process is spawned and watches the X server (SubstructureNotify on the root
// window, no polling of the program) for the map of the top-level window titled "BJT": that
// is "shown". It then grabs the window's pixels until most of them are drawn: "painted", the
// moment a user sees the window. The first start is reported apart (cold caches).
//
// The last start stays up: "Analisi 1" is clicked (xdotool, at the button's centre in the
// layout), the board's log tells when the sweep has ended, and the program's VmHWM (peak
// resident set) is read from /proc, with its CPU over the sweep.
//
// --short: one warm start, and the program closed once "Analisi 1" has made 200 reads.
// --starts N: N warm starts. --against PATH: another build of bjt started too, in turns with
// this one (each round in the other order), so that two builds meet the same load; its figures
// are printed beside.

// Qt's headers before X11's, which define Bool and Status as macros.
#include "tests/support/test_folder.h"
// X11 and POSIX.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/board_process.h"

namespace {

constexpr int kReads = 8000;  // of a whole "Analisi 1"
constexpr int kShortReads = 200;
// The centre of "Analisi 1" (Button3 at 12,216, 75 x 25 in the main window's layout).
constexpr int kAnalisi1X = 49, kAnalisi1Y = 228;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
    std::exit(1);
}

// Starts args with env, output to out; descriptors without O_CLOEXEC are inherited.
pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& env,
            const std::string& out) {
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
        fail("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

std::vector<std::string> parentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    return env;
}

// Waits up to seconds for pid to end; kills it when it does not.
void reap(pid_t pid, double seconds) {
    const double deadline = bench::nowSeconds() + seconds;
    while (bench::nowSeconds() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An Xvfb on a display number it picks itself (-displayfd), black root so that undrawn
// window contents read as black.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    explicit Xvfb(const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) fail("pipe");
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-br"},
                    parentEnvironment(), log);
        ::close(fds[1]);
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) fail("Xvfb did not start (is it installed?)");
        display = ":" + number;
    }
    ~Xvfb() {
        ::kill(pid, SIGTERM);
        reap(pid, 5);
    }
};

bool titleIs(Display* d, Window w, const char* title) {
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            const bool same = std::string(reinterpret_cast<char*>(data), count) == title;
            XFree(data);
            if (same) return true;
        }
    }
    return false;
}

// The next top-level window titled title to be mapped, or 0 after the deadline.
Window waitForMap(Display* d, const char* title, double deadline) {
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && titleIs(d, e.xmap.window, title)) return e.xmap.window;
        }
        const double left = deadline - bench::nowSeconds();
        if (left <= 0) return 0;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left * 1000) + 1);
    }
}

// The share of the window's pixels that are not black.
double drawnShare(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 0;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    long drawn = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) drawn += (XGetPixel(image, x, y) & 0xffffff) != 0;
    const double share = double(drawn) / (double(image->width) * image->height);
    XDestroyImage(image);
    return share;
}

bool waitPainted(Display* d, Window w, double deadline) {
    while (bench::nowSeconds() < deadline) {
        if (drawnShare(d, w) > 0.5) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Closes the window as a window manager would (WM_DELETE_WINDOW), which ends the program.
void closeWindow(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// True once the board's log, past its first `from` lines, shows a whole "Analisi 1": its 8000
// reads and, last, the collector drive and then the base drive set back to 0; or, given
// enough, once it shows that many reads.
// The value after option name on the command line, or fallback.
std::string optionValue(int argc, char** argv, const char* name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

struct StartTimes {
    std::vector<double> shown, painted;
    double coldShown = 0, coldPainted = 0;
    void add(bool cold, double atShown, double atPainted) {
        if (cold) {
            coldShown = atShown;
            coldPainted = atPainted;
        } else {
            shown.push_back(atShown);
            painted.push_back(atPainted);
        }
    }
};

bool sweepEnded(const std::string& log, size_t from, int* reads, int enough) {
    const std::vector<std::string> v = lines(log);
    *reads = 0;
    for (size_t i = from; i < v.size(); ++i) *reads += v[i].rfind("A ch ", 0) == 0;
    if (enough > 0) return *reads >= enough;
    return *reads >= kReads && v.size() >= from + 2 && v[v.size() - 2] == "U pin 3 value 0 -> K" &&
           v.back() == "U pin 5 value 0 -> K";
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = bench::shortMode(argc, argv);
    const int warmStarts = std::stoi(optionValue(argc, argv, "--starts", quick ? "1" : "10"));
    const std::string against = optionValue(argc, argv, "--against", "");
    if (warmStarts < 1) fail("--starts needs at least 1");
    // Left behind when the benchmark fails (fail() exits at once), for its logs.
    TestFolder folder;
    const std::string dir = folder.path().toStdString();
    const std::string link = folder.boardPath().toStdString();
    const std::string program = folder.programPath().toStdString(), boardLog = dir + "/board.log";
    // The program reads bjt.ini beside its own (resolved) path, hence a copy, not a link.
    std::filesystem::copy_file(BJT_PROGRAM, program);
    if (!folder.writeConnectedIni()) fail("cannot write " + dir + "/bjt.ini");
    const std::string other = dir + "/against/bjt";
    if (!against.empty()) {
        std::filesystem::create_directory(dir + "/against");
        std::filesystem::copy_file(against, other);
        std::filesystem::copy_file(dir + "/bjt.ini", dir + "/against/bjt.ini");
    }

    const double loadBefore = bench::loadAverage();
    Xvfb xvfb(dir + "/xvfb.log");
    // The program on that server through Qt's usual xcb platform, whatever this shell had set.
    std::vector<std::string> env;
    for (const std::string& e : parentEnvironment())
        if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(e);
    env.push_back("DISPLAY=" + xvfb.display);

    Display* d = XOpenDisplay(xvfb.display.c_str());
    if (!d) fail("cannot open display " + xvfb.display);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    StartTimes own, others;
    long hwmAtStart = 0, hwm = 0, rssAfter = 0;
    double sweepWall = 0, sweepCpu = 0;
    int reads = 0;
    {
        bench::BoardProcess board(link, {}, boardLog);
        // Starts path once and waits for its window drawn; the window stays open.
        auto startOnce = [&](const std::string& path, StartTimes& times, bool cold,
                             pid_t* pid) -> Window {
            const double start = bench::nowSeconds();
            *pid = spawn({path}, env, dir + "/bjt.log");
            const Window w = waitForMap(d, "BJT", start + 20);
            const double atMap = bench::nowSeconds();
            if (!w) fail("the main window did not appear; see " + dir + "/bjt.log");
            if (std::getenv("BENCH_TRACE"))
                bench::print("%s: %.0f %% drawn when mapped\n", path.c_str(),
                             100 * drawnShare(d, w));
            if (!waitPainted(d, w, start + 20)) fail("the main window was never drawn");
            times.add(cold, atMap - start, bench::nowSeconds() - start);
            return w;
        };
        auto startAndClose = [&](const std::string& path, StartTimes& times, bool cold) {
            pid_t pid;
            const Window w = startOnce(path, times, cold, &pid);
            closeWindow(d, w);
            reap(pid, 5);
        };
        for (int run = 0; run <= warmStarts; ++run) {
            const bool otherFirst = !against.empty() && run % 2 == 1;
            if (otherFirst) startAndClose(other, others, run == 0);
            if (run < warmStarts) {
                startAndClose(program, own, run == 0);
            } else {
                pid_t pid;
                const Window w = startOnce(program, own, run == 0, &pid);
                hwmAtStart = bench::procStatusKb(pid, "VmHWM");
                int x = 0, y = 0;
                Window child;
                XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
                const size_t from = lines(boardLog).size();
                const double cpuBefore = bench::procCpuSeconds(pid),
                             wallBefore = bench::nowSeconds();
                reap(spawn({"xdotool", "mousemove", std::to_string(x + kAnalisi1X),
                            std::to_string(y + kAnalisi1Y), "click", "1"},
                           env, dir + "/xdotool.log"),
                     10);
                const double deadline = bench::nowSeconds() + 180;
                while (!sweepEnded(boardLog, from, &reads, quick ? kShortReads : 0)) {
                    if (bench::nowSeconds() > deadline)
                        fail("\"Analisi 1\" did not end; see " + boardLog);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sweepWall = bench::nowSeconds() - wallBefore;
                sweepCpu = bench::procCpuSeconds(pid) - cpuBefore;
                hwm = bench::procStatusKb(pid, "VmHWM");
                rssAfter = bench::procStatusKb(pid, "VmRSS");
                closeWindow(d, w);
                reap(pid, 5);
            }
            if (!against.empty() && !otherFirst) startAndClose(other, others, run == 0);
        }
    }
    XCloseDisplay(d);

    bench::print(
        "Start-up of the real program (build/bjt) under Xvfb, reconnecting to the simulated "
        "board;\n"
        "from just before the process is spawned to its main window mapped (\"shown\") and\n"
        "to the window's pixels drawn (\"painted\"), %d warm starts after one cold (load average "
        "%.2f)\n",
        warmStarts, loadBefore);
    auto printTimes = [](const StartTimes& t) {
        bench::print(
            "  shown    cold %.3f s  warm median %.3f s  max %.3f s (target: under 0.5 s)\n",
            t.coldShown, bench::percentile(t.shown, 50),
            *std::max_element(t.shown.begin(), t.shown.end()));
        bench::print(
            "  painted  cold %.3f s  warm median %.3f s  max %.3f s (target: under 0.5 s)\n",
            t.coldPainted, bench::percentile(t.painted, 50),
            *std::max_element(t.painted.begin(), t.painted.end()));
    };
    printTimes(own);
    if (!against.empty()) {
        bench::print("The same for %s, started in turns with it\n", against.c_str());
        printTimes(others);
    }
    bench::print(
        "Peak resident memory of that program, after %s \"Analisi 1\" clicked in it\n"
        "(%d reads, %.1f s, process CPU %.2f %% of a core)\n",
        quick ? "part of" : "a whole", reads, sweepWall, 100 * sweepCpu / sweepWall);
    bench::print(
        "  VmHWM    %.1f MiB after \"Analisi 1\" (%.1f MiB after start-up; VmRSS then %.1f MiB)"
        " (target: under 80 MB)\n",
        hwm / 1024.0, hwmAtStart / 1024.0, rssAfter / 1024.0);
    return 0;
}
