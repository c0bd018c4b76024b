#pragma once
// A board's end of a serial line, served: a raw pseudo-terminal linked at a path, one thread
// that hands what the client writes to the board and writes what the board answers, now or at
// a due time. It behaves at the line's openings as a board behind a USB bridge does at DTR:
// once an opening has settled it says the board's ready bytes, and when the last holder closes
// the line what nobody read is dropped and the exclusive flag (TIOCEXCL) is cleared (the
// server's own slave descriptor, which keeps the line from hanging up, would otherwise keep
// both for the next client). The line can vanish and come back at the same path. POSIX (Linux)
// only; no Qt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pty {

class OpenWatch;

class LineServer {
public:
    using Clock = std::chrono::steady_clock;

    // An opening is a burst (a client may look at the device with a descriptor of its own
    // before it opens it for good): the ready bytes go once no opening or closing has come for
    // this long, and only if somebody holds the line then. One burst, one ready.
    static constexpr std::chrono::milliseconds kOpeningSettle{20};

    // Called on the serving thread (the caller's, inside serviceOnce(), when the caller drives
    // the server), without the server's lock held, so they may call any method of the server,
    // closeLine() included.
    struct Handlers {
        // Bytes the client wrote, as they came.
        std::function<void(std::string_view bytes)> received;
        // The line was opened while nobody held it (a board's DTR rising); returns how long the
        // board then stays unready, at the least (the ready bytes wait for it too).
        std::function<Clock::duration()> opened;
        // The tty was hung up under the server; nothing more is read until reopenLine().
        std::function<void()> hungUp;
    };

    struct Options {
        std::string linkPath;    // an existing symbolic link there is replaced
        std::string readyBytes;  // said after each settled opening; empty: nothing is said
        // Keep every string written, with when its write began and ended (written()); the
        // ready bytes are not kept.
        bool logWrites = false;
        // No thread of its own: the caller watches serviceFds() and calls serviceOnce() on its
        // own thread when it is readable, so that the board answers in step with the caller
        // (while the caller itself waits for the answer, say) and without a thread switch.
        bool drivenByCaller = false;
    };

    // One string written to the line.
    struct Written {
        Clock::time_point began, ended;
        int line = 0;  // counted from 1; each reopening is a new line
        std::string bytes;
    };

    // Opens the line and starts serving. Throws std::system_error when no pseudo-terminal can
    // be had or the link cannot be made (something other than a symbolic link at the path);
    // then nothing is left open or linked.
    LineServer(Options options, Handlers handlers);
    // Stops serving, closes the line and removes the link while it is still ours.
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    const std::string& linkPath() const { return options_.linkPath; }
    std::string slavePath() const;  // empty while the line is away
    bool lineOpen() const;
    int line() const;     // the line in service, 0 while it is away
    int holders() const;  // clients holding the line now
    // The speed the client last set on the line, in baud (a pseudo-terminal carries every byte
    // at any speed; a board's UART would not); 0 while the line is away or for a speed it does
    // not know.
    int lineBaud() const;

    // Writes bytes after everything already due. While an opening is settling they wait for
    // its ready bytes, which come first. Dropped while the line is away or nobody holds it,
    // as a UART's bytes go nowhere on a closed port; what the line cannot take is lost.
    void send(std::string_view bytes);
    // The same at a later time; dropped when the line goes away or its last holder closes it
    // before then.
    void sendAt(Clock::time_point due, std::string bytes);

    // The device vanishes: master and own slave closed, link removed, queued bytes dropped.
    void closeLine();
    // A new pseudo-terminal linked at the same path; does nothing while the line is open.
    // Throws std::system_error as the constructor does.
    void reopenLine();

    std::vector<Written> written() const;

    // When the caller drives the server: the descriptors, owned by the server, of which one is
    // readable (poll, a QSocketNotifier each) while serviceOnce() has work: the client wrote,
    // opened or closed the line, a send waits, an answer or the ready bytes fall due. Watched
    // one by one rather than as one epoll set, since a pseudo-terminal's bytes may wait in the
    // kernel until somebody polls or reads that very descriptor. The list changes only at
    // closeLine(), reopenLine() and a hang-up (handlers.hungUp): ask again then. Empty when the
    // server has its own thread.
    std::vector<int> serviceFds() const;
    // When the caller drives the server: takes what has come, calls the handlers and writes
    // what is due, without blocking. Harmless when nothing is ready; does nothing otherwise.
    void serviceOnce();

private:
    struct Line;

    void openLocked();
    void closeLocked();
    void takeOpeningsLocked(Clock::time_point now);
    void writeLocked(const std::string& bytes, bool ready);
    void flushDueLocked(Clock::time_point now);
    void queueLocked(Clock::time_point due, std::string bytes);
    void serve();
    void turnLocked(std::unique_lock<std::mutex>& lock, bool readMaster);
    Clock::time_point nextDueLocked() const;
    void openTimer();
    void closeTimer();
    void armTimerLocked();
    void wake();

    const Options options_;
    const Handlers handlers_;
    mutable std::mutex m_;
    std::unique_ptr<Line> line_;  // while the line is open
    int lines_ = 0;               // lines opened so far
    int holders_ = 0;
    bool hungUp_ = false;   // the master gives only errors until the line is reopened
    int openingsOwed_ = 0;  // rises not yet told to handlers_.opened
    bool readyOwed_ = false;
    Clock::time_point readyDue_;  // while readyOwed_
    std::multimap<Clock::time_point, std::string> due_;
    std::vector<Written> written_;
    int wakeFd_ = -1;   // an eventfd
    int timerFd_ = -1;  // when the caller drives: readable when something falls due
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace pty
