// The measurement cycle: one sample of the four analog inputs per run, a block of five
// averaged into the readouts, the kept operating point and one mark on each plot.

#include "analyser/measurement.h"
#include "analyser/unit1.h"
#include "link/uardusercom.h"
#include "platform/message_loop.h"
#include "protocol/wire_protocol.h"

void TForm1::Timer1Timer() {
    // Set while a command waits for its reply: this run is nested inside that wait.
    if (FormArduSerCom->Busy()) return;
    const auto read = [this](uint8_t channel) {
        const uint16_t count = FormArduSerCom->RdAna(channel);
        // The converter gives 0 to 1023: anything above is a late byte of an earlier reply
        // taken for this one's first, and the record keeps it as a reading without a reply.
        lastSample_[channel] = {count,
                                FormArduSerCom->LastReadReplied() && count <= protocol::kMaxCount};
        return count;
    };
    SumVU += read(0);
    SumVCE += read(1);
    SumVI += read(2);
    SumVBE += read(3);
    // The program ended during these reads, which were cut short: the sample is not counted.
    if (platform::messageLoopEnding()) return;
    ++SampleCount;
    if (SampleCount < 5) return;

    // Whole-count averages: the fraction is dropped.
    SumVU /= SampleCount;
    SumVCE /= SampleCount;
    SumVI /= SampleCount;
    SumVBE /= SampleCount;
    SampleCount = 0;
    const analyser::OperatingPoint p =
        analyser::computeOperatingPoint({SumVU, SumVCE, SumVI, SumVBE}, readoutCircuit());
    MeasVCE = p.VCE;
    MeasVBE = p.VBE;
    MeasIC = p.IC;
    MeasIB = p.IB;
    const analyser::ReadoutTexts t = analyser::formatReadouts(p);
    VU->setText(t.VU);
    Vce->setText(t.Vce);
    Ic->setText(t.Ic);
    VI->setText(t.VI);
    VBE->setText(t.VBE);
    IB->setText(t.IB);
    SumVU = SumVCE = SumVI = SumVBE = 0;
    Gr();
}
