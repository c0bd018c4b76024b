/*
 * Turns a seed into a repeatable list of test steps and describes steps in words for failure
 * messages. One generator feeds every choice, so adding, dropping or reordering a draw changes the
 * rest of the schedule for that seed. The main loop mixes commands with stray bytes and line
 * losses until the command quota is met. Each command draws its true reply first and then derives
 * from it what the board really sends. After a line loss a recovery sequence follows, which ends
 * with the device back.
 */
#include "tests/faults/schedule.h"

#include <random>
#include <set>

#include "tests/support/wire.h"

namespace faults {
namespace {

// Draws from a seeded generator with a fixed algorithm, so a seed replays on any library.
class Draw {
public:
    explicit Draw(uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1; n must not be 0. A plain remainder is used because the standard
    // distributions may give different numbers on different libraries.
    uint32_t below(uint32_t n) { return uint32_t(rng_() % n); }
    uint8_t byte() { return uint8_t(rng_()); }

private:
    std::mt19937 rng_;
};

using wire::count;
using wire::countOf;

// The fault mix, in percent: most commands are answered at once; about one in nine waits out
// the reply limit.
Fault drawFault(Draw& d) {
    const uint32_t r = d.below(100);
    if (r < 78) return Fault::Answer;
    if (r < 83) return Fault::Extra;
    if (r < 88) return Fault::Garbage;
    if (r < 90) return Fault::Silent;
    if (r < 92) return Fault::Short;
    if (r < 95) return Fault::LateBefore;
    if (r < 98) return Fault::LateAfter;
    return Fault::Vanish;
}

char drawLetter(Draw& d) {
    const uint32_t r = d.below(100);
    return r < 70 ? 'A' : r < 80 ? 'I' : r < 88 ? 'U' : r < 94 ? 'P' : 'O';
}

class Maker {
public:
    explicit Maker(uint32_t seed) : d_(seed) {}

    std::vector<Step> make() {
        // Only commands count towards the quota, so the number of steps varies.
        while (commands_ < kCommandsPerSchedule) {
            const uint32_t r = d_.below(100);
            if (r < 6) {
                Step s;
                s.action = Step::Action::Inject;
                s.bytes = strayBytes();
                steps_.push_back(s);
            } else if (r < 7) {
                Step s;
                s.action = Step::Action::Unplug;
                steps_.push_back(s);
                command();  // finds the line gone before the port knows it
                afterUnplug();
            } else {
                command();
                // The step just added is the command itself, as command() pushes exactly one.
                if (steps_.back().fault == Fault::Vanish) afterUnplug();
            }
        }
        return steps_;
    }

private:
    // Stale bytes: a reply the board gave earlier, or a few random ones.
    QByteArray strayBytes() {
        // With no earlier reply the first test ends the condition, so nothing is drawn for the
        // choice.
        if (!replies_.empty() && d_.below(2)) return replies_[d_.below(uint32_t(replies_.size()))];
        QByteArray b;
        for (uint32_t n = 1 + d_.below(4); n > 0; --n) b.append(char(d_.byte()));
        return b;
    }

    // Draws from 1 to 65535 until the value is new to this schedule. Zero is left out because a
    // reading of 0 looks the same as no reply.
    uint16_t freshCount() {
        for (;;) {
            const auto v = uint16_t(1 + d_.below(65535));
            if (counts_.insert(v).second) return v;
        }
    }

    void command() {
        Step s;
        s.letter = drawLetter(d_);
        s.tag = uint8_t(commands_++);
        s.fault = drawFault(d_);
        // The writes are acknowledged with "K"; their second argument is a duty, a mode or a level.
        s.truth = "K";
        switch (s.letter) {
            case 'A':
                s.truth = count(freshCount());
                break;
            case 'I':
                s.truth = d_.below(2) ? "1" : "0";
                break;
            case 'U':
                s.value = d_.byte();
                break;
            case 'P':
                s.value = uint8_t(d_.below(3));
                break;
            default:
                s.value = uint8_t(d_.below(2));
                break;
        }
        s.sent = s.truth;
        switch (s.fault) {
            case Fault::Extra:
                s.sent += strayBytes();
                break;
            case Fault::Garbage:
                for (;;) {
                    QByteArray g = s.truth;
                    // The mask is 1 to 255, never 0, so every byte differs from the true one: 4b
                    // with mask 01 becomes 4a.
                    for (char& b : g) b = char(uint8_t(b) ^ uint8_t(1 + d_.below(255)));
                    // A garbled reading must also be unused, and is then reserved; otherwise new
                    // masks are drawn. Other letters pass at once.
                    if (s.letter != 'A' || counts_.insert(uint16_t(countOf(g))).second) {
                        s.sent = g;
                        break;
                    }
                }
                break;
            case Fault::Short:
                // A one-byte reply such as "K" becomes empty, so the board sends nothing.
                s.sent = s.truth.left(s.truth.size() - 1);
                break;
            case Fault::Silent:
            case Fault::Vanish:
                s.sent.clear();
                break;
            case Fault::LateBefore:
                // 400 to 490 ticks; the other late case gives 510 to 600, so both keep 10 ticks
                // away from the limit.
                s.delayTicks = 400 + d_.below(91);
                break;
            case Fault::LateAfter:
                s.delayTicks = 510 + d_.below(91);
                break;
            case Fault::Answer:
                break;
        }
        // Stored only now, so the extra bytes above can't repeat this command's own reply. The
        // true reply is kept even if the board never sent it.
        if (!s.truth.isEmpty()) replies_.push_back(s.truth);
        steps_.push_back(s);
    }

    // The program notices, a few commands meet the closed port, perhaps an attempt to open it
    // while the device is away, then the device returns.
    void afterUnplug() {
        Step wait;
        wait.action = Step::Action::WaitClosed;
        steps_.push_back(wait);
        // Zero to two commands, cut short at the quota. A Vanish drawn here starts no second
        // recovery, since the line is already away.
        for (uint32_t n = d_.below(3); n > 0 && commands_ < kCommandsPerSchedule; --n) command();
        if (d_.below(2)) {
            Step open;
            open.action = Step::Action::TryOpen;
            steps_.push_back(open);
        }
        Step back;
        back.action = Step::Action::Replug;
        steps_.push_back(back);
    }

    Draw d_;
    int commands_ = 0;
    std::set<uint16_t> counts_;
    std::vector<QByteArray> replies_;
    std::vector<Step> steps_;
};

}  // namespace

std::vector<Step> makeSchedule(uint32_t seed) { return Maker(seed).make(); }

// LateBefore belongs here too, as its reply takes at least 400 of the 500 ticks. Extra and Garbage
// don't: they bring enough bytes at once.
bool waitsForTheLimit(Fault f) {
    return f == Fault::Silent || f == Fault::Short || f == Fault::LateBefore ||
           f == Fault::LateAfter || f == Fault::Vanish;
}

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Answer:
            return "answer";
        case Fault::Extra:
            return "extra";
        case Fault::Garbage:
            return "garbage";
        case Fault::Silent:
            return "silent";
        case Fault::Short:
            return "short";
        case Fault::LateBefore:
            return "late-before";
        case Fault::LateAfter:
            return "late-after";
        case Fault::Vanish:
            return "vanish";
    }
    return "?";
}

QString describe(const Step& s) {
    switch (s.action) {
        case Step::Action::Inject:
            return "inject " + s.bytes.toHex(' ');
        case Step::Action::Unplug:
            return "unplug";
        case Step::Action::WaitClosed:
            return "wait for the port to close";
        case Step::Action::TryOpen:
            return "open while away";
        case Step::Action::Replug:
            return "replug and open";
        case Step::Action::Command:
            break;
    }
    // Commands read like "U(7,128) late-before, true reply [4b], board sends [4b] after 420
    // ticks".
    QString text = QString("%1(%2").arg(s.letter).arg(s.tag);
    if (s.letter == 'U' || s.letter == 'P' || s.letter == 'O') text += QString(",%1").arg(s.value);
    text += QString(") %1, true reply [%2], board sends [%3]")
                .arg(faultName(s.fault), QString(s.truth.toHex(' ')), QString(s.sent.toHex(' ')));
    if (s.delayTicks) text += QString(" after %1 ticks").arg(s.delayTicks);
    return text;
}

}  // namespace faults
