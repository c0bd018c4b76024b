#pragma once
// What the protocol allows one command to give, worked out from what the board wrote and when.
//
// The command discards what is waiting, sends its frame and waits up to 500 ticks for its n
// reply bytes. Bytes the board finished writing before the command began were waiting at the
// discard and are gone; bytes it began writing after it had the frame came after the discard
// and stay; for bytes in between either may hold. The bytes that stay form one stream in the
// order they were written, and the command reads its reply from the front of that stream: a
// late reply to an earlier command that arrives after this command's discard is, by design,
// taken as (the start of) this command's reply. Nothing else may come out: in particular no
// value from bytes that the discard threw away.
//
// A command may also give no reply (0, false) when its n-th byte came near or after the limit
// or the line went away; a reply that was complete well before the limit must be taken.
// A command on a closed port raises the send error; so may one on an open port whose device
// has already gone, which the port finds out before it sends.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "tests/faults/fault_peer.h"

namespace faults {

// One command as the test saw it.
struct Exchange {
    char letter = 'A';
    double speed = 1.0;        // program ticks per real millisecond during the command
    int64_t callNs = 0;        // just before the call
    int64_t returnNs = 0;      // just after it returned or raised
    int64_t frameDoneNs = -1;  // when the board had the whole frame; -1 if it never did
    int lineAtCall = 0;        // the board's line in service at the call; 0 while away
    bool lineKept = true;      // the same line in service until the command returned
    bool portOpenAtCall = true;
    bool raised = false;
    QString error;   // the message of the error raised
    int result = 0;  // RdAna's count, RdDig's 1 or 0; unused for the writes
    bool busyAfter = false;
};

// How long past the reply limit a command may take to return, in real time, and how long
// before the limit a reply must have been complete to count as surely in time.
constexpr double kReturnMarginMs = 1000;
constexpr double kSurelyInTimeMs = 200;

// Empty when the outcome is one the protocol allows, else why not.
QString judge(const Exchange& x, const std::vector<Written>& written);

}  // namespace faults
