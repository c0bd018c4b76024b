// The simulated board served on a pseudo-terminal: the firmware's command set (board.h) with the
// test circuit behind it, reachable at a symlink to the pty's slave. It keeps its own slave
// descriptor open, so clients can open and close the line as often as they like, and it can be
// told to misbehave (faults) or to vanish and come back. It watches the slave's openings as a
// board sees DTR: it says it is ready after each, can restart on each, and forgets what was
// queued for a client once the last one has closed the line (pty/line_server.h serves it);
// every public method is thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "protocol/wire_protocol.h"
#include "pty/line_server.h"
#include "sim/board.h"

namespace bjtsim {

// What happens to each reply: Silent: none is sent; Short: only its first byte; Late: sent
// lateMs after the frame arrived; Extra: followed by the 3 bytes "EXT"; Garbage: as many random
// bytes, each different from the true one.
enum class Fault { None, Silent, Short, Late, Extra, Garbage };

struct PtyBoardOptions {
    std::string linkPath;    // where the symlink to the slave goes; an existing symlink is replaced
    double timeScale = 1.0;  // circuit seconds per real second
    CircuitParams circuit;
    bool log = false;           // print the line's events and one line per command on stdout
    Fault fault = Fault::None;  // in force from the first byte; setFault() changes it later
    int lateMs = 0;
    // Like an Uno whose DTR resets it: each time a client opens the line while no other holds
    // it, the board restarts (every pin back to 0) and stays deaf and silent for this many ms
    // of board time (real ms times timeScale), throwing away what arrives. 0: no restart.
    // Either way the board says protocol::kReadyByte once it is ready after each such opening.
    int resetOnOpenMs = 0;
};

class PtyBoard {
public:
    // Opens the pty and the link and starts serving; throws std::runtime_error on failure
    // (no pty, a non-symlink at linkPath, a link that cannot be made).
    explicit PtyBoard(PtyBoardOptions o);
    // Stops serving, closes the pty and removes the link.
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    std::string linkPath() const;
    std::string slavePath() const;  // empty while the line is closed
    bool lineOpen() const;
    // Clients holding the line as the board has seen them; what nobody read is dropped when the
    // board sees this fall to 0, which may come after the client's close has returned.
    int holders() const;

    void setFault(Fault f, int lateMs = 0);
    // The device vanishes: master and own slave closed, link removed. Clients see a hang-up.
    void closeLine();
    // A new pty linked at the same path; the pins and the circuit keep their state.
    // Throws std::runtime_error on failure. Does nothing while the line is open.
    void reopenLine();
    // Sends unsolicited bytes to the client; dropped while the line is closed.
    void inject(const std::string& bytes);

    std::vector<uint8_t> received() const;    // every byte received since start or clearReceived()
    std::vector<std::string> frames() const;  // complete frames, raw, in order, since the same
    void clearReceived();                     // forgets both

    int duty(int pin) const;
    int pinMode(int pin) const;
    int level(int pin) const;
    // The circuit as it stands now (filters where they are at this moment).
    OperatingPoint operatingPoint() const;
    // Another part in the socket (CircuitModel::setSocket), the line and the pins unchanged.
    void setSocket(SocketPart part, double ohms);
    // Another part put in the socket (a batch's next part, an empty socket, ...).
    void setTransistor(const device::TransistorParams& t);

private:
    void answer(std::string_view bytes);
    pty::LineServer::Clock::duration restartOnOpening();
    double now() const;
    void logLocked(std::string line);
    void drainLog();

    const PtyBoardOptions opts_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex m_;
    Board board_;
    double deafUntil_ = 0.0;  // restarting until then (seconds since start)
    Fault fault_ = Fault::None;
    int lateMs_ = 0;
    std::vector<uint8_t> received_;
    std::vector<std::string> frames_;
    std::mt19937 garbage_{12345};
    std::deque<std::string> log_;            // lines not yet printed
    std::mutex logMutex_;                    // one printer at a time
    std::unique_ptr<pty::LineServer> line_;  // last: its thread calls into the rest
};

}  // namespace bjtsim
