#include "tests/faults/fault_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <stdexcept>

#include "pty/open_watch.h"
#include "pty/raw_pty.h"
#include "pty/watched_line.h"
#include "tests/support/ready_on_open.h"
#include "tests/support/wire.h"

namespace faults {
namespace {

using wire::frameLength;

}  // namespace

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

FaultPeer::FaultPeer(const QString& linkPath) : link_(QFile::encodeName(linkPath).toStdString()) {
    frameDone_.fill(-1);
    int p[2];
    if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
    openLocked();  // no thread yet
    thread_ = std::thread([this] { serve(); });
}

FaultPeer::~FaultPeer() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake();
    thread_.join();
    closeLocked();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void FaultPeer::wake() {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &c, 1);  // a full pipe wakes anyway
}

void FaultPeer::openLocked() {
    pty::WatchedLine opened = pty::openWatchedLine(link_, true);
    pty_ = opened.line;
    watch_ = std::move(opened.watch);
    ++lines_;
    open_ = true;
    partial_.clear();
}

// The program takes the ready byte in before its first command, so it is no reply and is
// kept out of the log of what the board answered.
void FaultPeer::takeOpeningsLocked() { testboard::answerOpenings(*watch_, pty_); }

void FaultPeer::closeLocked() {
    if (!open_) return;
    pty::unlinkIfPointsTo(link_, pty_.slavePath);
    pty::closeRawPty(pty_);
    watch_.reset();
    open_ = false;
    due_.clear();
}

void FaultPeer::writeLocked(const QByteArray& bytes) {
    if (!open_ || bytes.isEmpty()) return;
    Written w;
    w.line = lines_;
    w.bytes = bytes;
    w.beganNs = nowNs();
    // Like a UART without flow control: what the line cannot take is lost (it never fills here).
    [[maybe_unused]] const ssize_t n =
        ::write(pty_.master, bytes.constData(), size_t(bytes.size()));
    w.endedNs = nowNs();
    written_.push_back(std::move(w));
}

void FaultPeer::takeInputLocked() {
    char buffer[256];
    const ssize_t got = ::read(pty_.master, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got && open_; ++i) {
        if (partial_.isEmpty() && !wire::isCommandLetter(buffer[i])) continue;
        partial_.append(buffer[i]);
        if (partial_.size() < frameLength(partial_[0])) continue;
        const auto tag = static_cast<uint8_t>(partial_[1]);
        partial_.clear();
        const int64_t done = nowNs();
        frameDone_[tag] = done;
        const auto found = plans_.find(tag);
        if (found == plans_.end()) continue;
        const PeerPlan p = found->second;
        if (p.vanish) {
            closeLocked();
        } else if (p.delayNs > 0) {
            due_.emplace(done + p.delayNs, p.bytes);
        } else {
            writeLocked(p.bytes);
        }
    }
}

void FaultPeer::serve() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        pollfd fds[3] = {{wakeRead_, POLLIN, 0},
                         {pty_.master, POLLIN, 0},
                         {watch_ ? watch_->fd() : -1, POLLIN, 0}};
        const nfds_t count = open_ ? 3 : 1;
        int timeoutMs = -1;
        if (!due_.empty()) {
            const int64_t wait = due_.begin()->first - nowNs();
            timeoutMs = wait <= 0 ? 0 : int((wait + 999'999) / 1'000'000);
        }
        lock.unlock();
        const int r = ::poll(fds, count, timeoutMs);
        lock.lock();
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        // The line may have been replaced while we polled; reading the new one never blocks.
        if (r > 0 && count == 3 && fds[2].revents && open_) takeOpeningsLocked();
        if (r > 0 && count == 3 && (fds[1].revents & POLLIN) && open_) takeInputLocked();
        // Replies fall due at millisecond poll steps; a late one goes out up to 1 ms after its
        // time, which the schedule's margins around the reply limit allow for.
        while (!due_.empty() && due_.begin()->first <= nowNs()) {
            writeLocked(due_.begin()->second);
            due_.erase(due_.begin());
        }
    }
}

void FaultPeer::plan(uint8_t tag, const PeerPlan& p) {
    std::lock_guard<std::mutex> lock(m_);
    plans_[tag] = p;
}

void FaultPeer::inject(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_);
    // Stray bytes come on a line whose board has started: its ready byte goes first, or a
    // stray 'R' would pass for it and the real one, come later, for part of a reply.
    if (open_) takeOpeningsLocked();
    writeLocked(bytes);
}

void FaultPeer::closeLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closeLocked();
    }
    wake();
}

void FaultPeer::reopenLine() {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!open_) openLocked();
    }
    wake();
}

int FaultPeer::line() const {
    std::lock_guard<std::mutex> lock(m_);
    return open_ ? lines_ : 0;
}

std::vector<Written> FaultPeer::written() const {
    std::lock_guard<std::mutex> lock(m_);
    return written_;
}

int64_t FaultPeer::frameDoneNs(uint8_t tag) const {
    std::lock_guard<std::mutex> lock(m_);
    return frameDone_[tag];
}

}  // namespace faults
