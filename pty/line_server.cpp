#include "pty/line_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "pty/open_watch.h"
#include "pty/raw_pty.h"
#include "pty/watched_line.h"

namespace pty {

struct LineServer::Line {
    RawPty pty;
    std::unique_ptr<OpenWatch> watch;
    ~Line() { closeRawPty(pty); }
};

LineServer::LineServer(Options options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        if (options_.drivenByCaller) openTimer();
        openLocked();  // no thread yet
    } catch (...) {
        closeTimer();
        ::close(wakeFd_);
        throw;
    }
    if (!options_.drivenByCaller) thread_ = std::thread([this] { serve(); });
}

LineServer::~LineServer() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake();
        thread_.join();
    }
    closeLocked();
    closeTimer();
    ::close(wakeFd_);
}

void LineServer::openTimer() {
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

void LineServer::closeTimer() {
    if (timerFd_ >= 0) ::close(timerFd_);
    timerFd_ = -1;
}

void LineServer::armTimerLocked() {
    const Clock::time_point next = nextDueLocked();
    itimerspec when{};  // all zero: disarmed
    if (next != Clock::time_point::max()) {
        // steady_clock is CLOCK_MONOTONIC; a time already past still has to fire, and a zero
        // time would disarm the timer instead.
        const int64_t ns = std::max<int64_t>(
            1,
            std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count());
        when.it_value.tv_sec = time_t(ns / 1'000'000'000);
        when.it_value.tv_nsec = long(ns % 1'000'000'000);
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void LineServer::wake() {
    const uint64_t one = 1;
    // A counter that cannot take one more is already readable: the wake-up is due anyway.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void LineServer::openLocked() {
    WatchedLine opened = openWatchedLine(options_.linkPath, true);
    line_ = std::make_unique<Line>();
    line_->pty = opened.line;
    line_->watch = std::move(opened.watch);
    ++lines_;
    holders_ = 0;
    hungUp_ = false;
    readyOwed_ = false;
}

void LineServer::closeLocked() {
    if (!line_) return;
    unlinkIfPointsTo(options_.linkPath, line_->pty.slavePath);
    line_.reset();
    holders_ = 0;
    readyOwed_ = false;
    openingsOwed_ = 0;
    due_.clear();
}

void LineServer::takeOpeningsLocked(Clock::time_point now) {
    if (!line_) return;
    const OpenWatch::Changes c = line_->watch->take();
    holders_ = c.holders;
    if (c.fell) {
        // Nobody read it, and nobody will: a real port's buffers go with its last close.
        ::tcflush(line_->pty.slave, TCIFLUSH);
        due_.clear();
        readyOwed_ = false;
        // A real tty forgets its exclusive flag at its last close; ours never closes, since we
        // hold it, so a client killed while holding the line would leave it exclusive and the
        // next client locked out. Not while a new client holds it: the flag may be its own.
        if (c.holders == 0) ::ioctl(line_->pty.slave, TIOCNXCL);
    }
    if (c.rises > 0) {
        openingsOwed_ += c.rises;
        readyOwed_ = !options_.readyBytes.empty();
        readyDue_ = now + kOpeningSettle;
    } else if (readyOwed_ && c.events > 0) {
        readyDue_ = std::max(readyDue_, now + kOpeningSettle);  // the burst goes on
    }
}

void LineServer::writeLocked(const std::string& bytes, bool ready) {
    if (!line_ || bytes.empty()) return;
    Written w;
    w.began = Clock::now();
    // Like a UART without flow control: what the line cannot take is lost.
    [[maybe_unused]] const ssize_t n = ::write(line_->pty.master, bytes.data(), bytes.size());
    w.ended = Clock::now();
    if (options_.logWrites && !ready) {
        w.line = lines_;
        w.bytes = bytes;
        written_.push_back(std::move(w));
    }
}

void LineServer::flushDueLocked(Clock::time_point now) {
    if (readyOwed_) {
        if (readyDue_ > now) return;  // what was queued since the opening goes after it
        readyOwed_ = false;
        if (holders_ > 0) writeLocked(options_.readyBytes, true);
    }
    // Until the board has been told of an opening, what it says is from before it: a board
    // that restarts at the opening never says it on the new line.
    const bool heard = holders_ > 0 && openingsOwed_ == 0;
    while (!due_.empty() && due_.begin()->first <= now) {
        if (heard) writeLocked(due_.begin()->second, false);
        due_.erase(due_.begin());
    }
}

void LineServer::queueLocked(Clock::time_point due, std::string bytes) {
    if (!line_ || bytes.empty()) return;
    due_.emplace(due, std::move(bytes));  // after those due at the same time
}

void LineServer::send(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> lock(m_);
        const Clock::time_point now = Clock::now();
        // A client that has just opened the line is holding it, even before the serving
        // thread has looked.
        takeOpeningsLocked(now);
        queueLocked(now, std::string(bytes));
        flushDueLocked(now);
        // The serving thread has nothing to do for it unless it waits or an opening is owed.
        if (due_.empty() && !readyOwed_ && openingsOwed_ == 0) return;
    }
    wake();
}

void LineServer::sendAt(Clock::time_point due, std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(m_);
        queueLocked(due, std::move(bytes));
    }
    wake();
}

void LineServer::closeLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closeLocked();
    }
    wake();
}

void LineServer::reopenLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!line_) openLocked();
    }
    wake();
}

LineServer::Clock::time_point LineServer::nextDueLocked() const {
    if (readyOwed_) return readyDue_;  // what is queued goes after the ready bytes
    if (!due_.empty()) return due_.begin()->first;
    return Clock::time_point::max();
}

void LineServer::serve() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        const bool polling = line_ && !hungUp_;
        pollfd fds[3] = {{wakeFd_, POLLIN, 0},
                         {polling ? line_->watch->fd() : -1, POLLIN, 0},
                         {polling ? line_->pty.master : -1, POLLIN, 0}};
        timespec timeout{};
        timespec* wait = nullptr;
        const Clock::time_point next = nextDueLocked();
        if (next != Clock::time_point::max()) {
            const auto ns = std::max<int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count());
            timeout.tv_sec = time_t(ns / 1'000'000'000);
            timeout.tv_nsec = long(ns % 1'000'000'000);
            wait = &timeout;
        }
        lock.unlock();
        const int r = ::ppoll(fds, polling ? 3 : 1, wait, nullptr);
        lock.lock();
        if (r > 0 && fds[0].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        turnLocked(lock, polling && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)));
    }
}

std::vector<int> LineServer::serviceFds() const {
    std::lock_guard<std::mutex> lock(m_);
    if (timerFd_ < 0) return {};
    std::vector<int> fds{wakeFd_, timerFd_};
    if (line_ && !hungUp_) {
        fds.push_back(line_->watch->fd());
        fds.push_back(line_->pty.master);
    }
    return fds;
}

void LineServer::serviceOnce() {
    if (timerFd_ < 0) return;
    std::unique_lock<std::mutex> lock(m_);
    uint64_t count;
    // None of them blocks; whichever was readable is reset here. The master is read even when
    // it did not look readable: a read also pushes through what the kernel still holds for it.
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    n = ::read(timerFd_, &count, sizeof count);
    turnLocked(lock, line_ && !hungUp_);
    armTimerLocked();
}

void LineServer::turnLocked(std::unique_lock<std::mutex>& lock, bool readMaster) {
    // The line may have been replaced meanwhile; the new one's descriptors never block, so
    // looking at them is harmless. Openings first: a client's first bytes come after its
    // opening.
    takeOpeningsLocked(Clock::now());
    while (openingsOwed_ > 0 && handlers_.opened) {
        --openingsOwed_;
        lock.unlock();
        const Clock::duration unready = handlers_.opened();
        const Clock::time_point readyAt = Clock::now() + unready;
        lock.lock();
        if (readyOwed_) readyDue_ = std::max(readyDue_, readyAt);
    }
    openingsOwed_ = 0;
    std::string got;
    if (readMaster && line_) {
        char buf[4096];
        const ssize_t n = ::read(line_->pty.master, buf, sizeof buf);
        if (n > 0) {
            got.assign(buf, size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The tty was hung up under us (a client made it its controlling terminal and
            // left): it stays unreadable, so stop polling it rather than spin, until the line
            // is reopened.
            hungUp_ = true;
            if (handlers_.hungUp) {
                lock.unlock();
                handlers_.hungUp();
                lock.lock();
            }
        }
    }
    if (!got.empty() && handlers_.received) {
        lock.unlock();
        handlers_.received(got);
        lock.lock();
    }
    flushDueLocked(Clock::now());
}

std::string LineServer::slavePath() const {
    std::lock_guard<std::mutex> lock(m_);
    return line_ ? line_->pty.slavePath : std::string();
}

bool LineServer::lineOpen() const {
    std::lock_guard<std::mutex> lock(m_);
    return line_ != nullptr;
}

int LineServer::line() const {
    std::lock_guard<std::mutex> lock(m_);
    return line_ ? lines_ : 0;
}

int LineServer::holders() const {
    std::lock_guard<std::mutex> lock(m_);
    return holders_;
}

int LineServer::lineBaud() const {
    std::lock_guard<std::mutex> lock(m_);
    termios t{};
    // The master's settings are the slave's, which the client sets.
    if (!line_ || ::tcgetattr(line_->pty.master, &t) != 0) return 0;
    switch (::cfgetospeed(&t)) {
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

std::vector<LineServer::Written> LineServer::written() const {
    std::lock_guard<std::mutex> lock(m_);
    return written_;
}

}  // namespace pty
