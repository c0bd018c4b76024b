#pragma once
// The board of the fault schedules: a pseudo-terminal linked at a path and a thread that
// answers each frame as the test planned for it. Plans are keyed by the frame's second byte,
// which the schedule makes different for every command, so a plan cannot be applied to the
// wrong frame even when the program sends nothing (a closed port) or a reply comes late.
//
// Everything the board writes is logged with the times its write began and ended, and the
// time each frame was complete, on the steady clock that the test reads around each command:
// from these the test tells which bytes the program's discard must have thrown away and which
// it may have seen. The log entry, the write and its end time are taken under one lock, so a
// test that reads the log after a command returns sees every byte the command could have read.
//
// Delays are real time: the schedule gives them in program ticks and the test converts them
// at the tick speed in force for the command.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty/raw_pty.h"

namespace pty {
class OpenWatch;
}

namespace faults {

// Nanoseconds on the steady clock, shared by the test thread and the board's thread.
int64_t nowNs();

// What the board does with one frame.
struct PeerPlan {
    QByteArray bytes;     // written as one string; empty: no reply
    int64_t delayNs = 0;  // after the frame is complete
    bool vanish = false;  // the line goes away instead of answering
};

// One string the board wrote, on which line (counted from 1; each reopening is a new one).
struct Written {
    int64_t beganNs = 0;
    int64_t endedNs = 0;
    int line = 0;
    QByteArray bytes;
};

class FaultPeer {
public:
    // Opens line 1 at linkPath (replacing a symbolic link there) and starts answering; throws
    // std::system_error when no pseudo-terminal can be had or linkPath is something else.
    explicit FaultPeer(const QString& linkPath);
    ~FaultPeer();
    FaultPeer(const FaultPeer&) = delete;
    FaultPeer& operator=(const FaultPeer&) = delete;

    // The plan for the frame whose second byte is tag; replaces an earlier one.
    void plan(uint8_t tag, const PeerPlan& p);
    // Writes bytes now, unasked; nothing while the line is away.
    void inject(const QByteArray& bytes);
    // The device vanishes: pseudo-terminal closed, link removed, late replies dropped.
    void closeLine();
    // A new pseudo-terminal at the same path.
    void reopenLine();

    // The line in service, 0 while it is away.
    int line() const;
    std::vector<Written> written() const;
    // When the frame with this second byte was complete, -1 if none came.
    int64_t frameDoneNs(uint8_t tag) const;

private:
    void openLocked();
    void closeLocked();
    void writeLocked(const QByteArray& bytes);
    void takeInputLocked();
    void takeOpeningsLocked();
    void serve();
    void wake();

    const std::string link_;
    mutable std::mutex m_;
    pty::RawPty pty_;
    std::unique_ptr<pty::OpenWatch> watch_;  // while the line is open
    int lines_ = 0;                          // lines opened so far
    bool open_ = false;
    QByteArray partial_;  // a frame not yet complete
    std::map<uint8_t, PeerPlan> plans_;
    std::array<int64_t, 256> frameDone_{};
    std::multimap<int64_t, QByteArray> due_;  // late replies by the time they are due
    std::vector<Written> written_;
    int wakeRead_ = -1, wakeWrite_ = -1;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace faults
