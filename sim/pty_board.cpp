/*
 * Joins the simulated board to a pseudo-terminal's line server. Bytes from the line go through
 * answer() into board_, and the reply to each completed command goes back through line_, changed
 * on the way by the fault in force. The mutex m_ guards the board, the fault, the records of what
 * arrived and the queue of log lines. Methods queue log lines while holding m_ and must release it
 * before drainLog(), which takes it again.
 */
#include "sim/pty_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace bjtsim {
namespace {

// The text starts with a blank because answer() appends it straight to the command's log line; no
// fault adds nothing.
const char* faultName(Fault f) {
    switch (f) {
        case Fault::None:
            return "";
        case Fault::Silent:
            return " [silent]";
        case Fault::Short:
            return " [short]";
        case Fault::Late:
            return " [late]";
        case Fault::Extra:
            return " [extra]";
        case Fault::Garbage:
            return " [garbage]";
    }
    return "";
}

}  // namespace

// Initialisers run before the body can refuse a bad time scale, so board_ is given 1.0 in its
// place and is never built with zero, infinity or NaN. They read opts_ and not o, which has been
// moved from.
PtyBoard::PtyBoard(PtyBoardOptions o)
    : opts_(std::move(o)),
      start_(std::chrono::steady_clock::now()),
      board_(opts_.circuit,
             opts_.timeScale > 0.0 && std::isfinite(opts_.timeScale) ? opts_.timeScale : 1.0),
      fault_(opts_.fault),
      lateMs_(std::max(opts_.lateMs, 0)) {
    if (!(opts_.timeScale > 0.0 && std::isfinite(opts_.timeScale))) {
        throw std::runtime_error("time scale must be a finite number above 0");
    }
    if (opts_.linkPath.empty()) {
        throw std::runtime_error("no link path given");
    }
    // The handlers capture this, so the line server must not outlive the members they use; the
    // destructor sees to that.
    pty::LineServer::Handlers h;
    h.received = [this](std::string_view bytes) { answer(bytes); };
    h.opened = [this] { return restartOnOpening(); };
    h.hungUp = [this] {
        {
            std::lock_guard<std::mutex> lock(m_);
            logLocked("line hung up");
        }
        drainLog();
    };
    try {
        line_ = std::make_unique<pty::LineServer>(
            pty::LineServer::Options{opts_.linkPath, std::string(1, protocol::kReadyByte), false},
            h);
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        logLocked("serving " + opts_.linkPath + " -> " + line_->slavePath());
    }
    drainLog();
}

PtyBoard::~PtyBoard() {
    closeLine();
    // Destroyed by hand after the close is logged, while the mutexes, the board and the log used
    // by its handlers still exist.
    line_.reset();
}

// Real seconds since construction, not scaled by timeScale. The steady clock keeps them from
// jumping when the system's time is set.
double PtyBoard::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void PtyBoard::logLocked(std::string line) {
    // The caller holds m_. With logging off nothing is queued, so the queue cannot grow and
    // drainLog() finds nothing to print.
    if (opts_.log) {
        log_.push_back(std::move(line));
    }
}

// Lines are queued under the board's mutex, so their order is the order of events, and printed
// outside it, so a slow reader of stdout never holds up the other methods.
void PtyBoard::drainLog() {
    // Held for the whole drain, so two threads cannot swap the order of lines between taking and
    // printing them. The order of locking is logMutex_, then m_.
    std::lock_guard<std::mutex> printing(logMutex_);
    bool any = false;
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (log_.empty()) {
                break;
            }
            line = std::move(log_.front());
            log_.pop_front();
        }
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        any = true;
    }
    if (any) {
        std::fflush(stdout);
    }
}

pty::LineServer::Clock::duration PtyBoard::restartOnOpening() {
    if (opts_.resetOnOpenMs <= 0) {
        return {};
    }
    // The span is simulated time turned into real time: 1500 ms at a time scale of 3 leaves the
    // board deaf for 0.5 s.
    const double deafFor = opts_.resetOnOpenMs / 1000.0 / opts_.timeScale;
    {
        std::lock_guard<std::mutex> lock(m_);
        const double t = now();
        // The restart and the deaf span are set under one lock, so answer() cannot see one without
        // the other.
        board_.restart(t);
        deafUntil_ = t + deafFor;
        logLocked("restart");
    }
    drainLog();
    return std::chrono::duration_cast<pty::LineServer::Clock::duration>(
        std::chrono::duration<double>(deafFor));
}

void PtyBoard::closeLine() {
    // Makes a second call harmless: after SIGUSR1 the destructor closes nothing again and logs no
    // second line.
    if (!line_->lineOpen()) {
        return;
    }
    line_->closeLine();
    {
        std::lock_guard<std::mutex> lock(m_);
        logLocked("line closed");
    }
    drainLog();
}

void PtyBoard::reopenLine() {
    if (line_->lineOpen()) {
        return;
    }
    try {
        line_->reopenLine();
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        // Ends a deaf span left from before the closing, as now() is never below 0. The parser is
        // reset with it, so a command cut off by the closing does not run into the first bytes
        // that follow.
        deafUntil_ = 0.0;
        board_.resetParser();
        logLocked("serving " + opts_.linkPath + " -> " + line_->slavePath());
    }
    drainLog();
}

void PtyBoard::answer(std::string_view bytes) {
    {
        // Held for the whole chunk, so a new fault or transistor takes effect between chunks and
        // not within one.
        std::lock_guard<std::mutex> lock(m_);
        const auto arrived = pty::LineServer::Clock::now();
        const double t = now();
        for (const char byte : bytes) {
            // Recorded before the deaf test, so received() also shows bytes the firmware never
            // got.
            received_.push_back(uint8_t(byte));
            if (t < deafUntil_) {
                continue;  // the bootloader's, not the firmware's
            }
            std::optional<Command> c = board_.receive(uint8_t(byte), t);
            if (!c) {
                continue;
            }
            frames_.push_back(c->frame);
            logLocked(c->text + faultName(fault_));
            std::string reply = c->reply;
            // A command without a reply must skip the faults: Short would make up a byte by
            // resizing, and Extra would send its text alone.
            if (reply.empty()) {
                continue;
            }
            switch (fault_) {
                case Fault::None:
                    break;
                case Fault::Silent:
                    reply.clear();
                    break;
                case Fault::Short:
                    reply.resize(1);
                    break;
                case Fault::Late:
                    // Counted from the chunk's arrival, in real milliseconds whatever the time
                    // scale. The reply is then cleared so that the send below does not repeat it.
                    line_->sendAt(arrived + std::chrono::milliseconds(lateMs_), reply);
                    reply.clear();
                    break;
                case Fault::Extra:
                    reply += "EXT";
                    break;
                case Fault::Garbage:
                    for (char& b : reply) {
                        // The mask runs from 1 to 255 and is never 0, so every byte changes while
                        // the length stays. A remainder of 4 gives mask 5, which turns 0x41 into
                        // 0x44.
                        b = char(uint8_t(b) ^ uint8_t(1 + garbage_() % 255));
                    }
                    break;
            }
            line_->send(reply);
        }
    }
    drainLog();
}

std::string PtyBoard::linkPath() const { return opts_.linkPath; }

std::string PtyBoard::slavePath() const { return line_->slavePath(); }

bool PtyBoard::lineOpen() const { return line_->lineOpen(); }

int PtyBoard::holders() const { return line_->holders(); }

// Applies to commands completed from now on; a late reply already handed to sendAt() keeps its
// time. A negative delay counts as 0, as in the constructor.
void PtyBoard::setFault(Fault f, int lateMs) {
    std::lock_guard<std::mutex> lock(m_);
    fault_ = f;
    lateMs_ = std::max(lateMs, 0);
}

// Goes straight to the line, past the fault and the log.
void PtyBoard::inject(const std::string& bytes) { line_->send(bytes); }

std::vector<uint8_t> PtyBoard::received() const {
    std::lock_guard<std::mutex> lock(m_);
    // A copy made under the lock, so the caller can read it while more bytes arrive.
    return received_;
}

std::vector<std::string> PtyBoard::frames() const {
    std::lock_guard<std::mutex> lock(m_);
    return frames_;
}

void PtyBoard::clearReceived() {
    std::lock_guard<std::mutex> lock(m_);
    received_.clear();
    frames_.clear();
}

int PtyBoard::duty(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.duty(pin);
}

int PtyBoard::pinMode(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.pinMode(pin);
}

int PtyBoard::level(int pin) const {
    std::lock_guard<std::mutex> lock(m_);
    return board_.level(pin);
}

OperatingPoint PtyBoard::operatingPoint() const {
    std::lock_guard<std::mutex> lock(m_);
    // The time is read with m_ held, as in answer(), so the board is not handed a time earlier
    // than one it already had.
    return board_.circuit().operatingPointAt(board_.circuitTime(now()));
}

void PtyBoard::setSocket(SocketPart part, double ohms) {
    std::lock_guard<std::mutex> lock(m_);
    board_.circuit().setSocket(part, ohms);
}

}  // namespace bjtsim

namespace bjtsim {

void PtyBoard::setTransistor(const device::TransistorParams& t) {
    std::lock_guard<std::mutex> lock(m_);
    // Only the circuit changes: the board is not restarted, and a command partly received carries
    // on.
    board_.circuit().setTransistor(t);
}

}  // namespace bjtsim
