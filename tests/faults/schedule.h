#pragma once
// Seeded fault schedules: what the board does with each of a run of commands, and what happens
// to the line between them. The same seed always gives the same schedule.
//
// Every analog reading the board would give in one schedule is different from every other
// (and from every garbage reading), so a stale reading is recognisable for what it is.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace faults {

// What the board does with one command's frame. LateBefore answers 400..490 program ticks
// after the frame, LateAfter 510..600, on either side of the 500-tick reply limit.
enum class Fault { Answer, Extra, Garbage, Silent, Short, LateBefore, LateAfter, Vanish };

struct Step {
    enum class Action {
        Command,     // one command to the board
        Inject,      // stale bytes on the line between two commands
        Unplug,      // the device vanishes between two commands
        WaitClosed,  // the program is left to notice the vanished device
        TryOpen,     // opening the port while the device is away
        Replug,      // the device comes back and the port is opened again
    };
    Action action = Action::Command;

    // Command: the letter, its first argument (different for every command of a schedule, so
    // the board knows which command a frame belongs to), and the second one of "U", "P", "O".
    char letter = 'A';
    uint8_t tag = 0;
    uint8_t value = 0;
    Fault fault = Fault::Answer;
    QByteArray truth;  // the board's true reply
    QByteArray sent;   // what the board writes instead (Extra, Garbage, Short) or the same
    uint32_t delayTicks = 0;

    QByteArray bytes;  // Inject
};

// The command count and the fault mix of one schedule.
constexpr int kCommandsPerSchedule = 100;

std::vector<Step> makeSchedule(uint32_t seed);

// Whether the program has to wait out the reply limit for this command's own reply.
bool waitsForTheLimit(Fault f);

QString describe(const Step& s);
const char* faultName(Fault f);

}  // namespace faults
