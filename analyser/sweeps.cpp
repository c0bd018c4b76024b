// The two automatic sweeps. They move the drive sliders, so every step reaches the board
// through the sliders' change handlers, and measure by running the measurement cycle five
// times per point. They pump the message queue at every step, so the window stays usable;
// ticking "On" abandons a sweep at its next point.

#include <QScopeGuard>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "sweep/sweep_grid.h"

ResultTableType ResultTable{};

namespace {
// How long the drives' filters are given to settle after a new base drive and after a new
// collector drive.
constexpr uint32_t kBaseSettleMs = 500;
constexpr uint32_t kCollectorSettleMs = 100;
}  // namespace

void TForm1::Ritardo(uint32_t ms) { platform::waitPumping(ms, {}); }

void TForm1::emptySampleBlock() { SampleCount = SumVU = SumVCE = SumVI = SumVBE = 0; }

bool TForm1::sweepMayStart() const {
    // A sweep asked for inside a command's reply wait would find every command refused, and
    // one inside another sweep would drive the same sliders: neither starts.
    return !sweeping_ && !FormArduSerCom->Busy() && !platform::messageLoopEnding();
}

bool TForm1::pump() {
    platform::ProcessMessages();
    return !platform::messageLoopEnding();
}

bool TForm1::settle(uint32_t ms) {
    Ritardo(ms);
    return !platform::messageLoopEnding();
}

bool TForm1::measurePoint() {
    for (int k = 0; k < 5; ++k) {
        Timer1Timer();
        if (!pump()) return false;
    }
    return true;
}

// Each step that waits or pumps is followed by a test for the program's end: the sweep then
// stops where it stands and stores nothing more.
void TForm1::Button3Click() {
    if (!sweepMayStart()) return;
    sweeping_ = true;
    const auto done = qScopeGuard([this] { sweeping_ = false; });
    emptySampleBlock();
    TrackBar1->setPosition(0);
    if (!pump()) return;
    TrackBar2->setPosition(0);
    if (!pump()) return;
    for (int step = 0; step < sweep::kSteps; ++step) {
        const int column = sweep::voltageColumn(step);
        TrackBar2->setPosition(sweep::baseDuty(step));
        if (!pump() || !settle(kBaseSettleMs)) return;
        for (int point = 0; point < sweep::kPoints; ++point) {
            TrackBar1->setPosition(sweep::collectorDuty(point));
            if (!pump() || !settle(kCollectorSettleMs) || !measurePoint() || !pump()) return;
            if (CheckBox1->isChecked()) return;
            ResultTable[sweep::pointRow(point)][column] = MeasVCE;
            ResultTable[sweep::pointRow(point)][column + 1] = MeasIC;
        }
        // The point measured last, at collector drive 250.
        ResultTable[0][column] = MeasVBE;
        ResultTable[0][column + 1] = MeasIB;
    }
    TrackBar1->setPosition(0);
    if (!pump()) return;
    TrackBar2->setPosition(0);
    if (!pump()) return;
    writeResultsText();
}

void TForm1::Button4Click() {
    if (!sweepMayStart()) return;
    sweeping_ = true;
    const auto done = qScopeGuard([this] { sweeping_ = false; });
    emptySampleBlock();
    TrackBar2->setPosition(0);
    if (!pump()) return;
    for (int k = 1; k <= 50; ++k) {
        TrackBar2->setPosition(5 * k);
        if (!pump() || !measurePoint()) return;
        if (CheckBox1->isChecked()) return;
    }
}

void TForm1::writeResultsText() { Form2->showProgramText(analyser::resultLines(ResultTable)); }
