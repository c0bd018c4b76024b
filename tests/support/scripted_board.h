#pragma once
// A board whose replies a test writes: a pseudo-terminal linked at a path, a thread that
// collects every frame the program sends ("A"/"I" take 2 bytes, "U"/"P"/"O" 3) and answers
// each one with what the test's responder returns, optionally after a delay. Like the
// firmware, it says 'R' (ready) each time the line is opened while nobody held it.

#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pty/open_watch.h"
#include "pty/raw_pty.h"
#include "pty/watched_line.h"
#include "tests/support/ready_on_open.h"
#include "tests/support/wire.h"

class ScriptedBoard {
public:
    using Responder = std::function<QByteArray(const QByteArray& frame)>;

    // Throws std::system_error when no pseudo-terminal can be had or linkPath is taken by
    // something other than a symbolic link.
    explicit ScriptedBoard(const QString& linkPath)
        : link_(QFile::encodeName(linkPath).toStdString()) {
        pty::WatchedLine opened = pty::openWatchedLine(link_);
        pty_ = opened.line;
        watch_ = std::move(opened.watch);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedBoard() {
        stop_ = true;
        thread_.join();
        pty::unlinkIfPointsTo(link_, pty_.slavePath);
        pty::closeRawPty(pty_);
    }

    void setResponder(Responder r) {
        std::lock_guard<std::mutex> lock(m_);
        responder_ = std::move(r);
    }
    void setDelayMs(int ms) { delayMs_ = ms; }
    // Bytes sent to the program at once, outside any exchange.
    void inject(const QByteArray& bytes) {
        (void)::write(pty_.master, bytes.constData(), bytes.size());
    }

    QByteArray received() const {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }
    QList<QByteArray> frames() const {
        std::lock_guard<std::mutex> lock(m_);
        return frames_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        received_.clear();
        frames_.clear();
        pending_.clear();
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p[2] = {{pty_.master, POLLIN, 0}, {watch_->fd(), POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            if (p[1].revents) testboard::answerOpenings(*watch_, pty_);
            if (!(p[0].revents & POLLIN)) continue;
            char buffer[256];
            const ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
            if (n <= 0) continue;
            QList<QByteArray> complete;
            Responder responder;
            {
                std::lock_guard<std::mutex> lock(m_);
                received_.append(buffer, n);
                pending_.append(buffer, n);
                while (!pending_.isEmpty() && pending_.size() >= wire::frameLength(pending_[0])) {
                    const int len = wire::frameLength(pending_[0]);
                    complete.append(pending_.left(len));
                    frames_.append(pending_.left(len));
                    pending_.remove(0, len);
                }
                responder = responder_;
            }
            for (const QByteArray& frame : complete) {
                if (!responder) continue;
                const QByteArray reply = responder(frame);
                if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
                if (!reply.isEmpty()) (void)::write(pty_.master, reply.constData(), reply.size());
            }
        }
    }

    const std::string link_;
    pty::RawPty pty_;
    std::unique_ptr<pty::OpenWatch> watch_;
    std::atomic<bool> stop_{false};
    std::atomic<int> delayMs_{0};
    mutable std::mutex m_;
    Responder responder_;
    QByteArray received_, pending_;
    QList<QByteArray> frames_;
    std::thread thread_;
};
