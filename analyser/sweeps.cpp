// The two automatic sweeps. They move the drive sliders, so every step reaches the board
// through the sliders' change handlers, and measure by running the measurement cycle five
// times per point. They pump the message queue at every step, so the window stays usable;
// ticking "On" abandons a sweep at its next point, and the window says so.

#include <QScopeGuard>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "platform/tick_count.h"
#include "protocol/wire_protocol.h"
#include "sweep/sweep_grid.h"

ResultTableType ResultTable{};

namespace {
// How long the drives' filters are given to settle after a new base drive and after a new
// collector drive.
constexpr uint32_t kBaseSettleMs = 500;
constexpr uint32_t kCollectorSettleMs = 100;
// "Analisi 2" steps the base drive by 5 duties, about 0.1 V or 20 counts of VI; its filter
// (60 ms) comes within a count of the new level after ln(20) = 3.0 time constants, 180 ms.
constexpr uint32_t kBaseStepSettleMs = 200;
// Readings of the chip's reference averaged before and after a sweep. One count of it is about
// 0.4 % of the supply, 2.7 mV of a VBE; sixteen bring the converter's noise on the supply to
// about 2 mV, a third of a millivolt of VBE, in some tens of milliseconds of the board's.
constexpr int kReferenceReadings = 16;

// Marks the running sweep abandoned however it returns, unless it got to its end.
class RecordedRun {
public:
    RecordedRun(analyser::MeasurementRecord& record, int sweep, const QString& settings)
        : record_(record) {
        record_.beginSweep(sweep, settings);
        if (Form2) Form2->measurementsRecorded(record);
    }
    ~RecordedRun() {
        record_.endSweep(complete_);
        if (complete_ && Form2) Form2->sweepCompleted();
    }
    void complete() { complete_ = true; }

private:
    analyser::MeasurementRecord& record_;
    bool complete_ = false;
};
}  // namespace

void TForm1::Ritardo(uint32_t ms) { platform::waitPumping(ms, {}); }

void TForm1::emptySampleBlock() { SampleCount = SumVU = SumVCE = SumVI = SumVBE = 0; }

bool TForm1::sweepMayStart(const QString& caption) {
    if (platform::messageLoopEnding()) return false;
    // A sweep asked for inside a command's reply wait would find every command refused, and
    // one inside another sweep would drive the same sliders: neither starts. With "On" ticked
    // the wait is most often the timer's own reading, and "On" is what the user must change.
    using analyser::SweepStop;
    SweepStop why = SweepStop::None;
    if (sweeping_)
        why = SweepStop::AnotherSweep;
    else if (FormArduSerCom->Busy())
        why = CheckBox1->isChecked() ? SweepStop::OnAtStart : SweepStop::CommandWaits;
    notice_.show(this, caption, why);
    return why == SweepStop::None;
}

bool TForm1::abandonedForOn(const QString& caption, bool onAtStart) {
    if (!CheckBox1->isChecked()) return false;
    notice_.show(this, caption,
                 onAtStart ? analyser::SweepStop::OnAtStart : analyser::SweepStop::OnTicked);
    return true;
}

bool TForm1::pump() {
    platform::ProcessMessages();
    return !platform::messageLoopEnding();
}

bool TForm1::settle(uint32_t ms) {
    Ritardo(ms);
    return !platform::messageLoopEnding();
}

bool TForm1::measurePoint(analyser::RecordedPoint& into) {
    into.dutyVu = TrackBar1->Position();
    into.dutyVi = TrackBar2->Position();
    into.timeMs = platform::GetTickCount() - sweepStart_;
    for (int k = 0; k < analyser::kRecordSamples; ++k) {
        // A run that reads nothing (a command waits) leaves the sample without replies.
        lastSample_ = {};
        Timer1Timer();
        into.samples[k] = lastSample_;
        if (!pump()) return false;
    }
    return true;
}

bool TForm1::readReference(bool after) {
    // On a closed port nothing can be read: the sweep's next command raises the error that
    // ends it, as it did before the reference was read.
    if (!FormArduSerCom->AfComPort1->IsOpen()) return true;
    int sum = 0, replied = 0;
    for (int k = 0; k < kReferenceReadings; ++k) {
        const uint16_t count = FormArduSerCom->RdAna(protocol::kBandgapChannel);
        if (platform::messageLoopEnding()) return false;
        if (FormArduSerCom->LastReadReplied() && count <= protocol::kMaxCount) {
            sum += count;
            ++replied;
        } else if (replied == 0) {
            // A firmware without the reference leaves it unanswered: one wait says so.
            break;
        }
    }
    std::optional<double> mean;
    if (replied > 0) mean = static_cast<double>(sum) / replied;
    record_.setReference(after, mean);
    if (mean) latestReference_ = mean;
    return pump();
}

void TForm1::noteUntrackedSupply(int sweep) {
    if (platform::messageLoopEnding()) return;
    if (record_.reference(sweep, false) || record_.reference(sweep, true)) return;
    // A board that answered nothing is said to be so already; the supply is not its problem.
    bool answered = false;
    for (const analyser::RecordedPoint& p : record_.points(sweep))
        for (const analyser::Sample& s : p.samples)
            for (const analyser::Reading& r : s) answered = answered || r.replied;
    if (answered) FormArduSerCom->boardWatch->supplyNotTracked();
}

// Each step that waits or pumps is followed by a test for the program's end: the sweep then
// stops where it stands and stores nothing more.
void TForm1::Button3Click() {
    const QString caption = Button3->text();
    if (!sweepMayStart(caption)) return;
    // Ticked now, "On" lets the first point be measured and then stops the sweep there.
    const bool onAtStart = CheckBox1->isChecked();
    sweeping_ = true;
    const auto done = qScopeGuard([this] { sweeping_ = false; });
    emptySampleBlock();
    sweepStart_ = platform::GetTickCount();
    RecordedRun run(record_, 1,
                    QStringLiteral("base_duty=%1:%2:%3 collector_duty=%4:%5:%6 settle_base_ms=%7 "
                                   "settle_collector_ms=%8")
                        .arg(sweep::baseDuty(0))
                        .arg(sweep::baseDuty(1) - sweep::baseDuty(0))
                        .arg(sweep::baseDuty(sweep::kSteps - 1))
                        .arg(sweep::collectorDuty(0))
                        .arg(sweep::collectorDuty(1) - sweep::collectorDuty(0))
                        .arg(sweep::collectorDuty(sweep::kPoints - 1))
                        .arg(kBaseSettleMs)
                        .arg(kCollectorSettleMs));
    TrackBar1->setPosition(0);
    if (!pump()) return;
    TrackBar2->setPosition(0);
    if (!pump() || !readReference(false)) return;
    const auto untracked = qScopeGuard([this] { noteUntrackedSupply(1); });
    for (int step = 0; step < sweep::kSteps; ++step) {
        const int column = sweep::voltageColumn(step);
        TrackBar2->setPosition(sweep::baseDuty(step));
        if (!pump() || !settle(kBaseSettleMs)) return;
        for (int point = 0; point < sweep::kPoints; ++point) {
            TrackBar1->setPosition(sweep::collectorDuty(point));
            analyser::RecordedPoint recorded;
            recorded.step = step;
            recorded.point = point + 1;
            if (!pump() || !settle(kCollectorSettleMs) || !measurePoint(recorded)) return;
            record_.addPoint(recorded);
            if (!pump() || abandonedForOn(caption, onAtStart)) return;
            ResultTable[sweep::pointRow(point)][column] = MeasVCE;
            ResultTable[sweep::pointRow(point)][column + 1] = MeasIC;
        }
        // The point measured last, at collector drive 250.
        ResultTable[0][column] = MeasVBE;
        ResultTable[0][column + 1] = MeasIB;
    }
    run.complete();
    if (!readReference(true)) return;
    TrackBar1->setPosition(0);
    if (!pump()) return;
    TrackBar2->setPosition(0);
    if (!pump()) return;
    writeResultsText();
}

void TForm1::Button4Click() {
    const QString caption = Button4->text();
    if (!sweepMayStart(caption)) return;
    sweeping_ = true;
    const auto done = qScopeGuard([this] { sweeping_ = false; });
    // Asked before anything moves; the question's wait counts as the sweep's, so that no other
    // sweep starts meanwhile.
    if (TrackBar1->Position() < sweep::kLeastForwardActiveCollectorDuty &&
        (!analyser::askToRunAtLowCollectorDrive(this, caption, TrackBar1->Position()) ||
         platform::messageLoopEnding()))
        return;
    const bool onAtStart = CheckBox1->isChecked();
    emptySampleBlock();
    sweepStart_ = platform::GetTickCount();
    RecordedRun run(record_, 2,
                    QStringLiteral("collector_duty=%1 base_duty=5:5:250 settle_base_ms=%2")
                        .arg(TrackBar1->Position())
                        .arg(kBaseStepSettleMs));
    // From wherever the base drive stood, its filter gets the whole wait of a base step.
    const bool reset = TrackBar2->Position() != 0;
    TrackBar2->setPosition(0);
    if (!pump() || (reset && !settle(kBaseSettleMs)) || !readReference(false)) return;
    const auto untracked = qScopeGuard([this] { noteUntrackedSupply(2); });
    for (int k = 1; k <= 50; ++k) {
        TrackBar2->setPosition(5 * k);
        analyser::RecordedPoint recorded;
        recorded.point = k;
        if (!pump() || !settle(kBaseStepSettleMs) || !measurePoint(recorded)) return;
        record_.addPoint(recorded);
        if (abandonedForOn(caption, onAtStart)) return;
    }
    run.complete();
    readReference(true);
}

void TForm1::writeResultsText() { Form2->showProgramText(analyser::resultLines(ResultTable)); }
