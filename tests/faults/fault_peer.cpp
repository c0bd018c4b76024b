#include "tests/faults/fault_peer.h"

#include <QFile>
#include <chrono>

#include "tests/support/wire.h"

namespace faults {
namespace {

using wire::frameLength;

int64_t nsOf(pty::LineServer::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

int64_t nowNs() { return nsOf(pty::LineServer::Clock::now()); }

// The program takes the ready byte in before its first command, so it is no reply, and the
// server keeps it out of the log of what the board answered.
FaultPeer::FaultPeer(const QString& linkPath) {
    frameDone_.fill(-1);
    pty::LineServer::Handlers h;
    h.received = [this](std::string_view bytes) { answer(bytes); };
    server_ = std::make_unique<pty::LineServer>(
        pty::LineServer::Options{QFile::encodeName(linkPath).toStdString(), "R", true}, h);
}

FaultPeer::~FaultPeer() = default;

void FaultPeer::answer(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(m_);
    for (const char b : bytes) {
        if (partial_.isEmpty() && !wire::isCommandLetter(b)) continue;
        partial_.append(b);
        if (partial_.size() < frameLength(partial_[0])) continue;
        const auto tag = static_cast<uint8_t>(partial_[1]);
        partial_.clear();
        const int64_t done = nowNs();
        frameDone_[tag] = done;
        const auto found = plans_.find(tag);
        if (found == plans_.end()) continue;
        const PeerPlan p = found->second;
        if (p.vanish) {
            server_->closeLine();
            return;  // the rest went with the line
        }
        const std::string reply = p.bytes.toStdString();
        if (p.delayNs > 0) {
            server_->sendAt(
                pty::LineServer::Clock::time_point(std::chrono::nanoseconds(done + p.delayNs)),
                reply);
        } else {
            server_->send(reply);
        }
    }
}

void FaultPeer::plan(uint8_t tag, const PeerPlan& p) {
    std::lock_guard<std::mutex> lock(m_);
    plans_[tag] = p;
}

// Stray bytes come on a line whose board has started: while an opening settles they wait for
// its ready byte, or a stray 'R' would pass for it and the real one, come later, for part of
// a reply.
void FaultPeer::inject(const QByteArray& bytes) { server_->send(bytes.toStdString()); }

void FaultPeer::closeLine() { server_->closeLine(); }

void FaultPeer::reopenLine() {
    std::lock_guard<std::mutex> lock(m_);
    if (server_->lineOpen()) return;
    server_->reopenLine();
    partial_.clear();
}

int FaultPeer::line() const { return server_->line(); }

std::vector<Written> FaultPeer::written() const {
    std::vector<Written> all;
    for (const pty::LineServer::Written& w : server_->written()) {
        all.push_back({nsOf(w.began), nsOf(w.ended), w.line,
                       QByteArray(w.bytes.data(), qsizetype(w.bytes.size()))});
    }
    return all;
}

int64_t FaultPeer::frameDoneNs(uint8_t tag) const {
    std::lock_guard<std::mutex> lock(m_);
    return frameDone_[tag];
}

}  // namespace faults
