// The two automatic sweeps. They move the drive sliders, so every step reaches the board
// through the sliders' change handlers, and measure by running the measurement cycle five
// times per point. They pump the message queue at every step, so the window stays usable;
// ticking "On" abandons a sweep at its next point.

#include "platform/pumpedwait.h"
#include "unit1.h"
#include "unit2.h"

ResultTableType ResultTable{};

using platform::ProcessMessages;

void TForm1::Ritardo(uint32_t ms) { platform::waitPumping(ms, {}); }

void TForm1::emptySampleBlock() { SampleCount = SumVU = SumVCE = SumVI = SumVBE = 0; }

void TForm1::measurePoint() {
    for (int k = 0; k < 5; ++k) {
        Timer1Timer();
        ProcessMessages();
    }
}

void TForm1::Button3Click() {
    emptySampleBlock();
    TrackBar1->setPosition(0);
    ProcessMessages();
    TrackBar2->setPosition(0);
    ProcessMessages();
    for (int i = 2; i <= 9; ++i) {
        const int column = 2 * (i - 2);
        TrackBar2->setPosition(20 * i);
        ProcessMessages();
        Ritardo(500);
        for (int j = 1; j <= 50; ++j) {
            TrackBar1->setPosition(5 * j);
            ProcessMessages();
            Ritardo(100);
            measurePoint();
            ProcessMessages();
            if (CheckBox1->isChecked()) return;
            ResultTable[j][column] = MeasVCE;
            ResultTable[j][column + 1] = MeasIC;
        }
        // The point measured last, at collector drive 250.
        ResultTable[0][column] = MeasVBE;
        ResultTable[0][column + 1] = MeasIB;
    }
    TrackBar1->setPosition(0);
    ProcessMessages();
    TrackBar2->setPosition(0);
    ProcessMessages();
    writeResultsText();
}

void TForm1::Button4Click() {
    emptySampleBlock();
    TrackBar2->setPosition(0);
    ProcessMessages();
    for (int k = 1; k <= 50; ++k) {
        TrackBar2->setPosition(5 * k);
        ProcessMessages();
        measurePoint();
        if (CheckBox1->isChecked()) return;
    }
}

void TForm1::writeResultsText() {
    Form2->Memo1->clear();
    for (const QString& line : resultLines(ResultTable)) Form2->Memo1->appendPlainText(line);
}
