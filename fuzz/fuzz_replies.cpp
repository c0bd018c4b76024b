// The link's reply stream: the board link's commands over a real pseudo-terminal whose far end
// answers each frame with bytes taken from the input, whole or in two pieces, with stray bytes
// before a command, with a nested command from inside a wait, and with the port closed.
// Whatever arrives: a read gives the value of its own reply or 0, Busy is clear after every
// command, a nested command sends nothing, and a closed port gives the send error only.
//
// Input: records of four bytes and a reply. Byte 0, low 3 bits: 0 RdAna, 1 WrAna, 2 SetMode,
// 3 RdDig, 4 WrDig, 5 stray bytes (the reply) then RdAna, 6 a command on the closed port, 7 RdAna
// with a nested command; bit 3: the reply in two pieces, the rest one event-loop turn later.
// Bytes 1 and 2: the arguments. Byte 3: the reply's length, modulo 48. Then the reply.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "link/board_protocol.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/serial/afcomport.h"
#include "platform/tick_count.h"
#include "pty/line_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wire.h"

using boardlink::BoardProtocol;

namespace {

using Clock = std::chrono::steady_clock;

// Ticks run this much faster than real time, so that a reply that does not come costs 20 ms.
constexpr double kTickSpeed = 25.0;
const double kTimeoutRealMs = BoardProtocol::kReplyTimeoutMs / kTickSpeed;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The board's end of the line, served from the program's own event loop, so that it answers
// while a command waits (and a nested command runs inside that wait) with no thread between.
// Bytes from the program while no frame is expected are a failure. The server says no ready
// byte of its own: the far end says "R" at once when the port has been reopened.
class FarEnd {
public:
    explicit FarEnd(const std::string& linkPath) {
        pty::LineServer::Handlers h;
        h.received = [this](std::string_view bytes) { onReceived(bytes); };
        pty::LineServer::Options o;
        o.linkPath = linkPath;
        o.drivenByCaller = true;
        server_ = std::make_unique<pty::LineServer>(std::move(o), std::move(h));
        // The line never vanishes nor hangs up here (the server holds its slave open), so the
        // descriptors stay those of the start.
        for (const int fd : server_->serviceFds()) {
            notifiers_.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
            QObject::connect(notifiers_.back().get(), &QSocketNotifier::activated,
                             [this] { server_->serviceOnce(); });
        }
    }

    QString slavePath() const { return QString::fromStdString(server_->slavePath()); }

    // The frame the next command sends, the reply it gets, and what runs inside its wait.
    void expect(const QByteArray& frame, const QByteArray& reply, bool split,
                std::function<void()> during = {}) {
        frame_ = frame;
        reply_ = reply;
        split_ = split;
        during_ = std::move(during);
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    bool answered() const { return !armed_; }
    int pendingWrites() const { return pending_; }

    void send(const QByteArray& bytes) {
        server_->send(std::string_view(bytes.constData(), size_t(bytes.size())));
    }

private:
    void onReceived(std::string_view bytes) {
        received_.append(bytes.data(), qsizetype(bytes.size()));
        if (!armed_) fail("the link sent bytes while no command was running");
        if (received_.size() < frame_.size()) return;
        if (received_ != frame_) fail("the link sent another frame than its command's");
        received_.clear();
        armed_ = false;
        if (during_) during_();
        if (split_ && reply_.size() > 1) {
            send(reply_.left(1));
            ++pending_;
            QTimer::singleShot(0, [this, rest = reply_.mid(1)] {
                send(rest);
                --pending_;
            });
        } else {
            send(reply_);
        }
    }

    std::unique_ptr<pty::LineServer> server_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;  // go before the descriptors
    QByteArray received_, frame_, reply_;
    bool split_ = false, armed_ = false;
    std::function<void()> during_;
    int pending_ = 0;
};

struct Rig {
    TestFolder dir;
    FarEnd farEnd{dir.boardPath().toStdString()};
    platform::AfComPort port;
    BoardProtocol link{port};
    // Set when bytes of a reply may still be on their way: the next read is not held to its
    // own reply, since late bytes after its discard count as its reply.
    bool uncheckedNext = false;
};
Rig* rig = nullptr;

// Lets the far end finish and waits until `leftover` bytes wait in the port, so that the next
// command's discard takes them all; then another `graceMs` for anything still on its way.
void settle(int leftover, int graceMs = 0) {
    const auto start = Clock::now();
    while (rig->farEnd.pendingWrites() > 0 || rig->port.ReceivedCount() < leftover) {
        if (msSince(start) > 200) {
            rig->uncheckedNext = true;
            return;
        }
        QCoreApplication::processEvents();
        usleep(100);
    }
    const auto graceStart = Clock::now();
    do {
        QCoreApplication::processEvents();
        if (graceMs > 0) usleep(200);
    } while (msSince(graceStart) < graceMs);
}

void expectIdle() {
    if (rig->link.Busy()) fail("Busy stayed set after a command");
}

struct Command {
    int kind;  // 0..4: RdAna, WrAna, SetMode, RdDig, WrDig
    uint8_t a, b;
};

QByteArray frameOf(const Command& c) {
    const char digitA = wire::digit(c.a), digitB = wire::digit(c.b);
    switch (c.kind) {
        case 0:
            return QByteArray("A") + digitA;
        case 1:
            return QByteArray("U") + digitA + static_cast<char>(c.b);
        case 2:
            return QByteArray("P") + digitA + digitB;
        case 3:
            return QByteArray("I") + digitA;
        default:
            return QByteArray("O") + digitA + digitB;
    }
}

int replyLength(int kind) { return kind == 0 ? 2 : 1; }

// Runs the command; a read's result is its value, a write's is 0.
int run(const Command& c) {
    switch (c.kind) {
        case 0:
            return rig->link.RdAna(c.a);
        case 1:
            rig->link.WrAna(c.a, c.b);
            return 0;
        case 2:
            rig->link.SetMode(c.a, c.b);
            return 0;
        case 3:
            return rig->link.RdDig(c.a) ? 1 : 0;
        default:
            rig->link.WrDig(c.a, c.b);
            return 0;
    }
}

// What a read gives when its whole reply is taken; 0 for the writes.
int valueOf(int kind, const QByteArray& reply) {
    if (kind == 0) return wire::countOf(reply);
    if (kind == 3) return reply[0] == '1' ? 1 : 0;
    return 0;
}

void exchange(const Command& c, const QByteArray& reply, bool split,
              std::function<void()> during = {}) {
    const int n = replyLength(c.kind);
    const bool checked = !rig->uncheckedNext;
    rig->uncheckedNext = false;
    rig->farEnd.expect(frameOf(c), reply, split, std::move(during));
    const auto start = Clock::now();
    const int result = run(c);
    const bool early = msSince(start) < 0.95 * kTimeoutRealMs;
    expectIdle();
    if (!checked) {
        // Late bytes of an earlier reply may have made this one: only Busy is held to account.
        settle(0, 5);
        return;
    }
    if (!rig->farEnd.answered()) fail("a command ended before its frame reached the board");
    const bool complete = reply.size() >= n;
    const int value = complete ? valueOf(c.kind, reply) : 0;
    int leftover = static_cast<int>(reply.size());
    if (!complete) {
        if (result != 0) fail("a read gave a value without its whole reply");
        if (early) fail("a command without its whole reply ended before the limit");
    } else if (result != value && result != 0) {
        fail("a read gave neither its own reply's value nor 0");
    } else if (result == value && (value != 0 || early)) {
        leftover -= n;  // the reply was taken
    } else if (result == 0 && value != 0) {
        if (early) fail("a read ended before the limit without taking its whole reply");
    } else {
        // A reply giving 0 at the limit: taken at the last moment or not at all.
        leftover -= n;
        rig->uncheckedNext = true;
    }
    settle(leftover);
}

void closedPort(const Command& c) {
    rig->port.ClosePort();
    rig->farEnd.disarm();
    try {
        run(c);
        fail("a command on the closed port raised nothing");
    } catch (const platform::EAfComPortError& e) {
        const QString want =
            QStringLiteral("Write data error [requested: %1, free: 0] - AfComPort1 ")
                .arg(frameOf(c).size());
        if (e.message() != want) fail("a command on the closed port raised another message");
    }
    expectIdle();
    rig->port.OpenPort();
    rig->farEnd.send("R");  // ready, as the firmware says after each opening
    settle(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_replies";
    static char* argv[] = {name, nullptr};
    platform::chooseEventDispatcher();  // as the program does
    new QCoreApplication(argc, argv);
    rig = new Rig;
    // The far end's line is COM1.
    rig->port.setDeviceNames({{1, rig->farEnd.slavePath()}});
    rig->port.setObjectName(QStringLiteral("AfComPort1"));
    rig->port.setComNumber(1);
    rig->port.OpenPort();
    rig->farEnd.send("R");
    platform::setTickSpeedForTests(kTickSpeed);
    // The port's lock file and the folder would outlive the run; the lock would bar the next
    // user of this pty number.
    std::atexit([] {
        rig->port.ClosePort();
        delete rig;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int record = 0; record < 32 && at + 4 <= size; ++record) {
        const uint8_t what = data[at], a = data[at + 1], b = data[at + 2];
        const size_t length = std::min<size_t>(data[at + 3] % 48, size - at - 4);
        const QByteArray reply(reinterpret_cast<const char*>(data + at + 4),
                               static_cast<qsizetype>(length));
        at += 4 + length;
        const bool split = what & 0x08;
        switch (what & 0x07) {
            case 5: {  // stray bytes, then a read that must not take them
                const int waiting = rig->port.ReceivedCount();
                rig->farEnd.send(reply);
                settle(waiting + static_cast<int>(reply.size()));
                exchange({0, a, 0}, QByteArray(1, static_cast<char>(b)) + static_cast<char>(a ^ b),
                         split);
                break;
            }
            case 6:
                closedPort({a % 5, a, b});
                break;
            case 7: {  // a nested command inside the wait is refused and sends nothing
                exchange({0, a, 0}, reply, split, [b] {
                    if (!rig->link.Busy()) fail("Busy was clear inside a wait");
                    if (rig->link.RdAna(b) != 0 || rig->link.RdDig(b))
                        fail("a nested read gave a value");
                    rig->link.WrAna(b, b);
                    if (!rig->link.Busy()) fail("a nested command cleared Busy");
                });
                break;
            }
            default:
                exchange({what & 0x07, a, b}, reply, split);
                break;
        }
    }
    return 0;
}
