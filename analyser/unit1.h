#pragma once
// The main window: the schematic with the six live readouts, the two drive sliders (VU on
// PWM pin 3, VI on PWM pin 5), the sampling switch "On", the two characteristic plots and
// the two sweeps.

#include <QTimer>
#include <cstdint>
#include <optional>

#include "analyser/measurement_record.h"
#include "analyser/results_text.h"
#include "analyser/sweep_notice.h"
#include "platform/form.h"
#include "sweep/circuit.h"
#include "ui_form1.h"

class TForm1 : public platform::Form, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QTimer* Timer1;

    // unit1.cpp: the window, "Seriale", "On", the two drive sliders, "Tabella".
    void Button1Click();
    void CheckBox1Click();
    void TrackBar1Change();
    void TrackBar2Change();
    void Button5Click();

    // measurement_cycle.cpp: one sampling tick.
    void Timer1Timer();

    // plots.cpp: the two characteristic plots.
    void Button2Click();
    void Gr();

    // sweeps.cpp: "Analisi 1", "Analisi 2" and their settling delay.
    void Button3Click();
    void Ritardo(uint32_t ms);
    void Button4Click();

    // True while "Analisi 1" or "Analisi 2" runs.
    bool Sweeping() const { return sweeping_; }
    // Every reading of the last run of each sweep.
    const analyser::MeasurementRecord& measurementRecord() const { return record_; }

    // calibration.cpp: the board's calibration, none by default (the nominal circuit). The
    // sweeps begun from now on record it, with the supply their reference readings give.
    void setCalibration(std::optional<sweep::CircuitCalibration> calibration);
    // Off by default: the readouts and plots convert with the nominal circuit, whatever the
    // calibration. On, with a calibration: with its resistors and the supply the latest
    // reading of the reference gave (the nominal supply until a sweep has read it).
    void setUseCalibrationForReadouts(bool on);
    // The circuit the readouts and plots convert with now.
    sweep::Circuit readoutCircuit() const;

    // The latest completed measurement, in V and mA.
    double MeasVCE = 0, MeasVBE = 0, MeasIC = 0, MeasIB = 0;
    // The sample block being collected.
    int32_t SampleCount = 0;
    int32_t SumVU = 0, SumVI = 0, SumVBE = 0, SumVCE = 0;

private:
    // unit1.cpp: the six readouts drawn as white panels.
    void whitenReadouts();
    // sweeps.cpp
    void emptySampleBlock();
    // A sweep starts only when no other sweep runs and no board command waits for its reply;
    // otherwise the window says why it does not (nothing once the program is ending).
    bool sweepMayStart(const QString& caption);
    // True when "On" is ticked after a point: the sweep then stops there and says why.
    bool abandonedForOn(const QString& caption, bool onAtStart);
    // Each gives false once the program is ending: the sweep then stops where it stands.
    bool pump();
    bool settle(uint32_t ms);
    // Runs the cycle five times and keeps its readings, duties and time in `into`.
    bool measurePoint(analyser::RecordedPoint& into);
    // Reads the chip's reference against the supply a few times for the running sweep, before
    // its first point or after its last, and keeps the mean; false once the program is ending.
    bool readReference(bool after);
    // At a sweep's end: a board that answered the sweep but never its reference reading
    // gets said once, under the link window's pages, that the supply is not tracked.
    void noteUntrackedSupply(int sweep);
    void writeResultsText();

    bool sweeping_ = false;
    analyser::SweepNotice notice_;
    analyser::MeasurementRecord record_;
    uint32_t sweepStart_ = 0;  // tick count at the running sweep's start
    // The readings of the cycle's last run that read the board; a run nested in a reply wait
    // reads nothing and leaves them alone.
    analyser::Sample lastSample_{};
    std::optional<sweep::CircuitCalibration> calibration_;
    bool calibratedReadouts_ = false;
    std::optional<double> latestReference_;  // mean count of the latest reference reading
};

extern TForm1* Form1;
// Written by "Analisi 1", alive for the whole run, never cleared.
extern ResultTableType ResultTable;
