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

ResultTableType ResultTable{};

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
    for (int i = 2; i <= 9; ++i) {
        const int column = 2 * (i - 2);
        TrackBar2->setPosition(20 * i);
        if (!pump() || !settle(500)) return;
        for (int j = 1; j <= 50; ++j) {
            TrackBar1->setPosition(5 * j);
            if (!pump() || !settle(100) || !measurePoint() || !pump()) return;
            if (CheckBox1->isChecked()) return;
            ResultTable[j][column] = MeasVCE;
            ResultTable[j][column + 1] = MeasIC;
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
