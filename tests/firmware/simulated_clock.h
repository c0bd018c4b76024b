#pragma once
// The program's tick count on bjt-hil's simulated time (its --clock-file), for the tests that
// run the program against the firmware: each wait of the program then lasts at least as long
// in the circuit, whatever the host's pace.

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "firmware/hil/clock_file.h"

// bjt-hil's simulated time, from its clock file, in milliseconds. Should bjt-hil stop, the
// clock goes on at real time after two seconds, so that no wait of the program hangs; it never
// runs backwards.
class SimulatedClock {
public:
    explicit SimulatedClock(const QString& path) : file_(QFile::encodeName(path).toStdString()) {}
    bool ok() const { return file_.ok(); }

    double milliseconds() {
        using Clock = std::chrono::steady_clock;
        const uint64_t us = file_.microseconds();
        const Clock::time_point now = Clock::now();
        if (us != lastMicroseconds_) {
            lastMicroseconds_ = us;
            lastChange_ = now;
        }
        const double stalled =
            std::chrono::duration<double, std::milli>(now - lastChange_).count() - 2000;
        latest_ = std::max(latest_, us / 1000.0 + std::max(0.0, stalled));
        return latest_;
    }

private:
    bjthil::ClockFileReader file_;
    uint64_t lastMicroseconds_ = UINT64_MAX;
    std::chrono::steady_clock::time_point lastChange_;
    double latest_ = 0;
};
