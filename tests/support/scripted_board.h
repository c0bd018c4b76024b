#pragma once
// A board whose replies a test writes: a line served at a path (pty/line_server.h) that
// collects every frame the program sends ("A"/"I" take 2 bytes, "U"/"P"/"O" 3) and answers
// each one with what the test's responder returns, optionally after a delay. Like the
// firmware, it says 'R' (ready) each time the line is opened while nobody held it, or the
// ready bytes it is given (none: a board without our firmware).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pty/line_server.h"
#include "tests/support/wire.h"

class ScriptedBoard {
public:
    using Responder = std::function<QByteArray(const QByteArray& frame)>;

    // Throws std::system_error when no pseudo-terminal can be had or linkPath is taken by
    // something other than a symbolic link.
    explicit ScriptedBoard(const QString& linkPath, const std::string& readyBytes = "R") {
        pty::LineServer::Handlers h;
        h.received = [this](std::string_view bytes) { answer(bytes); };
        server_ = std::make_unique<pty::LineServer>(
            pty::LineServer::Options{QFile::encodeName(linkPath).toStdString(), readyBytes, false},
            h);
    }

    void setResponder(Responder r) {
        std::lock_guard<std::mutex> lock(m_);
        responder_ = std::move(r);
    }
    void setDelayMs(int ms) { delayMs_ = ms; }
    // Bytes sent to the program at once, outside any exchange.
    void inject(const QByteArray& bytes) { server_->send(bytes.toStdString()); }

    // Clients holding the line as the board has seen them; what nobody read is dropped when the
    // board sees this fall to 0, which may come after the client's close has returned.
    int holders() const { return server_->holders(); }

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
    void answer(std::string_view bytes) {
        QList<QByteArray> complete;
        Responder responder;
        {
            std::lock_guard<std::mutex> lock(m_);
            received_.append(bytes.data(), qsizetype(bytes.size()));
            pending_.append(bytes.data(), qsizetype(bytes.size()));
            while (!pending_.isEmpty() && pending_.size() >= wire::frameLength(pending_[0])) {
                const int len = wire::frameLength(pending_[0]);
                complete.append(pending_.left(len));
                frames_.append(pending_.left(len));
                pending_.remove(0, len);
            }
            responder = responder_;
        }
        if (!responder) return;
        // The responder runs outside the lock: a test may look at the frames from inside it.
        for (const QByteArray& frame : complete) {
            const std::string reply = responder(frame).toStdString();
            const int delayMs = delayMs_;
            if (delayMs > 0) {
                server_->sendAt(pty::LineServer::Clock::now() + std::chrono::milliseconds(delayMs),
                                reply);
            } else {
                server_->send(reply);
            }
        }
    }

    std::atomic<int> delayMs_{0};
    mutable std::mutex m_;
    Responder responder_;
    QByteArray received_, pending_;
    QList<QByteArray> frames_;
    std::unique_ptr<pty::LineServer> server_;  // last: its thread calls answer()
};
