#pragma once
// The board of the fault schedules: a line served at a path (pty/line_server.h) whose board
// answers each frame as the test planned for it. Plans are keyed by the frame's second byte,
// which the schedule makes different for every command, so a plan cannot be applied to the
// wrong frame even when the program sends nothing (a closed port) or a reply comes late.
//
// Everything the board writes is logged with the times its write began and ended, and the
// time each frame was complete, on the steady clock that the test reads around each command:
// from these the test tells which bytes the program's discard must have thrown away and which
// it may have seen. The server takes the log entry, the write and its end time under one lock,
// so a test that reads the log after a command returns sees every byte the command could have
// read.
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
#include <string_view>
#include <vector>

#include "pty/line_server.h"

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
    void answer(std::string_view bytes);

    mutable std::mutex m_;
    QByteArray partial_;  // a frame not yet complete
    std::map<uint8_t, PeerPlan> plans_;
    std::array<int64_t, 256> frameDone_{};
    std::unique_ptr<pty::LineServer> server_;  // last: its thread calls answer()
};

}  // namespace faults
