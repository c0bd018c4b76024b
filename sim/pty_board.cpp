#include "sim/pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "pty/raw_pty.h"
#include "pty/watched_line.h"

namespace bjtsim {
namespace {

std::runtime_error sysError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

const char* faultName(Fault f) {
    switch (f) {
        case Fault::None:
            return "";
        case Fault::Silent:
            return " [silent]";
        case Fault::Short:
            return " [short]";
        case Fault::Late:
            return " [late]";
        case Fault::Extra:
            return " [extra]";
        case Fault::Garbage:
            return " [garbage]";
    }
    return "";
}

}  // namespace

PtyBoard::PtyBoard(PtyBoardOptions o)
    : opts_(std::move(o)),
      start_(std::chrono::steady_clock::now()),
      board_(opts_.circuit, opts_.timeScale > 0.0 ? opts_.timeScale : 1.0),
      fault_(opts_.fault),
      lateMs_(std::max(opts_.lateMs, 0)) {
    if (!(opts_.timeScale > 0.0)) {
        throw std::runtime_error("time scale must be positive");
    }
    if (opts_.linkPath.empty()) {
        throw std::runtime_error("no link path given");
    }
    int p[2];
    if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw sysError("pipe");
    }
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
    try {
        openLineLocked();  // no thread yet, nothing to lock against
    } catch (...) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
        throw;
    }
    drainLog();
    thread_ = std::thread(&PtyBoard::serve, this);
}

PtyBoard::~PtyBoard() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake();
    thread_.join();
    closeLineLocked();
    drainLog();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

double PtyBoard::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void PtyBoard::wake() {
    const char c = 0;
    // A full pipe already guarantees a wake-up, so a failed write needs no handling.
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &c, 1);
}

void PtyBoard::logLocked(std::string line) {
    if (opts_.log) {
        log_.push_back(std::move(line));
    }
}

// Lines are queued under the board's mutex, so their order is the order of events, and printed
// outside it, so a slow reader of stdout never holds up the other methods.
void PtyBoard::drainLog() {
    std::lock_guard<std::mutex> printing(logMutex_);
    bool any = false;
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (log_.empty()) {
                break;
            }
            line = std::move(log_.front());
            log_.pop_front();
        }
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        any = true;
    }
    if (any) {
        std::fflush(stdout);
    }
}

void PtyBoard::openLineLocked() {
    pty::WatchedLine opened;
    try {
        opened = pty::openWatchedLine(opts_.linkPath, true);
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
    watch_ = std::move(opened.watch);
    const pty::RawPty& line = opened.line;
    master_ = line.master;
    slave_ = line.slave;
    slavePath_ = line.slavePath;
    hungUp_ = false;
    deafUntil_ = 0.0;
    board_.resetParser();
    logLocked("serving " + opts_.linkPath + " -> " + slavePath_);
}

void PtyBoard::closeLineLocked() {
    if (master_ < 0) {
        return;
    }
    // Remove the link only while it is still ours.
    pty::unlinkIfPointsTo(opts_.linkPath, slavePath_);
    watch_.reset();
    ::close(master_);
    ::close(slave_);
    master_ = -1;
    slave_ = -1;
    slavePath_.clear();
    out_.clear();
    logLocked("line closed");
}

void PtyBoard::handleOpeningsLocked() {
    const pty::OpenWatch::Changes c = watch_->take();
    if (c.fell) {
        // The port closed: what the board sent meanwhile went nowhere, and what it would still
        // send goes nowhere either. Our own slave descriptor would keep it for the next client.
        ::tcflush(slave_, TCIFLUSH);
        out_.clear();
    }
    if (c.rises == 0) {
        return;
    }
    const double t = now();
    double ready = t;
    if (opts_.resetOnOpenMs > 0) {
        board_.restart(t);
        deafUntil_ = t + opts_.resetOnOpenMs / 1000.0 / opts_.timeScale;
        ready = deafUntil_;
        logLocked("restart");
    }
    if (c.holders > 0) {
        const auto at = std::upper_bound(out_.begin(), out_.end(), ready,
                                         [](double d, const Outgoing& o) { return d < o.due; });
        out_.insert(at, Outgoing{ready, std::string(1, protocol::kReadyByte)});
    }
}

void PtyBoard::closeLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closeLineLocked();
    }
    drainLog();
    wake();
}

void PtyBoard::reopenLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (master_ >= 0) {
            return;
        }
        openLineLocked();
    }
    drainLog();
    wake();
}

void PtyBoard::serve() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        pollfd fds[3] = {
            {wakeRead_, POLLIN, 0}, {master_, POLLIN, 0}, {watch_ ? watch_->fd() : -1, POLLIN, 0}};
        const nfds_t n = master_ >= 0 && !hungUp_ ? 3 : 1;
        int timeoutMs = -1;
        if (!out_.empty()) {
            const double wait = out_.front().due - now();
            timeoutMs = wait <= 0.0 ? 0 : int(std::ceil(wait * 1000.0));
        }
        lock.unlock();
        const int r = ::poll(fds, n, timeoutMs);
        lock.lock();
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char buf[64];
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
        }
        // The descriptor may have been replaced while we polled; reading the current one is
        // harmless, since it never blocks.
        // Openings first: a client's first bytes come after its opening.
        if (r > 0 && n == 3 && fds[2].revents && watch_) {
            handleOpeningsLocked();
        }
        if (r > 0 && n == 3 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && master_ >= 0) {
            handleInputLocked();
        }
        flushDueLocked();
        lock.unlock();
        drainLog();
        lock.lock();
    }
}

void PtyBoard::handleInputLocked() {
    uint8_t buf[256];
    const ssize_t got = ::read(master_, buf, sizeof buf);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        // The tty was hung up under us (a client made it its controlling terminal and left):
        // it stays unreadable, so stop polling it rather than spin, until the line is reopened.
        hungUp_ = true;
        logLocked("line hung up");
        return;
    }
    const double t = now();
    for (ssize_t i = 0; i < got; ++i) {
        received_.push_back(buf[i]);
        if (t < deafUntil_) {
            continue;  // the bootloader's, not the firmware's
        }
        std::optional<Command> c = board_.receive(buf[i], t);
        if (!c) {
            continue;
        }
        frames_.push_back(c->frame);
        logLocked(c->text + faultName(fault_));
        std::string reply = c->reply;
        if (reply.empty()) {
            continue;
        }
        double due = t;
        switch (fault_) {
            case Fault::None:
                break;
            case Fault::Silent:
                reply.clear();
                break;
            case Fault::Short:
                reply.resize(1);
                break;
            case Fault::Late:
                due += lateMs_ / 1000.0;
                break;
            case Fault::Extra:
                reply += "EXT";
                break;
            case Fault::Garbage:
                for (char& b : reply) {
                    b = char(uint8_t(b) ^ uint8_t(1 + garbage_() % 255));
                }
                break;
        }
        if (!reply.empty()) {
            const auto at = std::upper_bound(out_.begin(), out_.end(), due,
                                             [](double d, const Outgoing& o) { return d < o.due; });
            out_.insert(at, Outgoing{due, reply});
        }
    }
}

void PtyBoard::flushDueLocked() {
    const double t = now();
    while (!out_.empty() && out_.front().due <= t) {
        if (master_ >= 0) {
            // Like a UART without flow control: what the line cannot take is lost.
            [[maybe_unused]] const ssize_t n =
                ::write(master_, out_.front().bytes.data(), out_.front().bytes.size());
        }
        out_.pop_front();
    }
}

std::string PtyBoard::linkPath() const { return opts_.linkPath; }

std::string PtyBoard::slavePath() const {
    std::lock_guard<std::mutex> lock(m_);
    return slavePath_;
}

bool PtyBoard::lineOpen() const {
    std::lock_guard<std::mutex> lock(m_);
    return master_ >= 0;
}

void PtyBoard::setFault(Fault f, int lateMs) {
    std::lock_guard<std::mutex> lock(m_);
    fault_ = f;
    lateMs_ = std::max(lateMs, 0);
}

void PtyBoard::inject(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (master_ < 0 || bytes.empty()) {
            return;
        }
        // After every reply already due, ahead of the late ones.
        const double t = now();
        const auto at = std::upper_bound(out_.begin(), out_.end(), t,
                                         [](double d, const Outgoing& o) { return d < o.due; });
        out_.insert(at, Outgoing{t, bytes});
        flushDueLocked();
    }
    wake();
}

std::vector<uint8_t> PtyBoard::received() const {
    std::lock_guard<std::mutex> lock(m_);
    return received_;
}

std::vector<std::string> PtyBoard::frames() const {
    std::lock_guard<std::mutex> lock(m_);
    return frames_;
}

void PtyBoard::clearReceived() {
    std::lock_guard<std::mutex> lock(m_);
    received_.clear();
    frames_.clear();
}

int PtyBoard::duty(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.duty(pin);
}

int PtyBoard::pinMode(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.pinMode(pin);
}

int PtyBoard::level(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.level(pin);
}

OperatingPoint PtyBoard::operatingPoint() const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.circuit().operatingPointAt(board_.circuitTime(now()));
}

}  // namespace bjtsim
