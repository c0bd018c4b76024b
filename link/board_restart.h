#pragma once
// Opening the port restarts an Uno or a Nano: the rise of DTR resets the microcontroller, its
// bootloader then listens for about a second and takes whatever arrives as its own commands,
// and only then does the sketch start. The firmware says when it is ready with
// protocol::kReadyByte, the last thing its set-up does. So after every opening the link sends
// nothing until that byte has come or kReadyTimeoutMs ticks have passed since the opening: a
// board that does not restart, or firmware that does not announce itself, costs that once per
// opening and nothing later. A restarted board drives 0 on every pin, so the link window has
// the duties asked for before sent again once the board has said it is ready.

#include <QObject>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace platform {
class AfComPort;
}

namespace boardlink {

class BoardRestart {
public:
    static constexpr uint32_t kReadyTimeoutMs = 2500;
    // After the duties are given back, the board's output filters need this long (the settling
    // delay of a sweep's base step) before a reading means what the program shows.
    static constexpr uint32_t kRestoreSettleMs = 500;

    explicit BoardRestart(platform::AfComPort& port);

    // True from an opening of the port until the board said it is ready or the time ran out.
    bool Pending() const { return pending_; }
    // Takes in what has been received, without waiting; true (and no longer pending) once the
    // ready byte was among it, the time has run out or the port has closed.
    bool Poll();
    // True from the ready byte until TakeDrivesToRestore(); a board that never said it
    // restarted may still drive what it was given, and is left alone.
    bool RestoreDue() const { return restoresDrives_ && restoreDue_; }
    // Waits until Poll() holds, handling every other event meanwhile.
    void Await();
    // True once the ready byte came after the last opening.
    bool SaidReady() const { return saidReady_; }

    // Remembers the duty last asked for on a pin, whether or not the write reached the board.
    void NoteDrive(uint8_t pin, uint8_t value) { drives_[pin] = value; }
    // The duty last asked for on a pin; 0 when none was.
    uint8_t DriveAskedFor(uint8_t pin) const {
        const auto it = drives_.find(pin);
        return it == drives_.end() ? 0 : it->second;
    }
    void setRestoresDrives(bool on) { restoresDrives_ = on; }
    // The duties asked for that a restarted board no longer drives (every one but 0); ends
    // RestoreDue().
    std::vector<std::pair<uint8_t, uint8_t>> TakeDrivesToRestore();

private:
    void opened();

    platform::AfComPort& port_;
    QObject context_;  // ends the connection to the port with this object
    bool pending_ = false;
    bool restoresDrives_ = false;
    bool restoreDue_ = false;
    bool saidReady_ = false;
    uint32_t openedAt_ = 0;
    std::map<uint8_t, uint8_t> drives_;
};

}  // namespace boardlink
