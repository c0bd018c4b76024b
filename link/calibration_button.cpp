// "Calibrazione..." on the page "Config.": the window that calibrates the board, the line that
// says what the configuration file holds, and the calibration told to whoever uses it.

#include "link/calibration_window.h"
#include "link/uardusercom.h"
#include "platform/format.h"

// The line may be set before these controls exist: showCalibration keeps it in calibrationLine_,
// and the label made here starts from that text.
void TFormArduSerCom::makeCalibrationControls() {
    ButtonCalibration = new QPushButton(QStringLiteral("Calibrazione..."), TabSheet1);
    ButtonCalibration->setObjectName(QStringLiteral("ButtonCalibration"));
    ButtonCalibration->setGeometry(214, 3, 96, 25);
    LabelCalibration = new QLabel(TabSheet1);
    LabelCalibration->setObjectName(QStringLiteral("LabelCalibration"));
    LabelCalibration->setGeometry(8, 130, 300, 16);
    LabelCalibration->setText(calibrationLine_);
    LabelCalibration->setToolTip(calibrationLine_);
    connect(ButtonCalibration, &QPushButton::clicked, this, &TFormArduSerCom::openCalibration);
}

// The window is made at the first click and then kept, so later clicks reuse it with the same
// callbacks and file path. The callbacks capture this form, which is also the window's parent.
void TFormArduSerCom::openCalibration() {
    if (!CalibrationWindow1) {
        boardlink::CalibrationBoard board;
        board.busy = [this] { return Busy(); };
        board.readAnalog = [this](uint8_t channel) { return RdAna(channel); };
        board.lastReadReplied = [this] { return LastReadReplied(); };
        board.writeAnalog = [this](uint8_t pin, uint8_t duty) { WrAna(pin, duty); };
        board.dutyAskedFor = [this](uint8_t pin) { return link_.DriveAskedFor(pin); };
        CalibrationWindow1 = new CalibrationWindow(std::move(board), IniFileName(), this);
        connect(CalibrationWindow1, &CalibrationWindow::calibrationStored, this,
                [this](const sweep::CircuitCalibration& c, bool useForReadouts) {
                    // The window has already written these figures to the file, so they go to the
                    // line with no problem text and on to the listeners without another read.
                    showCalibration(c, QString());
                    emit calibrationChanged(c, useForReadouts);
                });
    }
    CalibrationWindow1->Show();
}

// A problem wins over figures; with neither, the line gives the nominal values. For 1.1 V, 330 and
// 56000 ohm it reads "Calibrata: rif. 1.1000 V, RC 330.0, RB 56000 ohm".
void TFormArduSerCom::showCalibration(const std::optional<sweep::CircuitCalibration>& c,
                                      const QString& problem) {
    if (!problem.isEmpty()) {
        calibrationLine_ = problem;
    } else if (c) {
        calibrationLine_ = platform::Format("Calibrata: rif. %1.4f V, RC %1.1f, RB %1.0f ohm",
                                            c->bandgapVolts, c->collectorOhms, c->baseOhms);
    } else {
        calibrationLine_ = QStringLiteral("Non calibrata: 5 V, 330 e 56000 ohm.");
    }
    // Until the window is first shown the line waits for its label.
    if (!LabelCalibration) return;
    LabelCalibration->setText(calibrationLine_);
    LabelCalibration->setToolTip(calibrationLine_);
}

// Reads the file afresh for both the line and the listeners. The flag is forced to false when no
// calibration was accepted, since the file can hold UseForReadouts=1 beside a missing or bad
// figure.
void TFormArduSerCom::announceCalibration() {
    const boardlink::StoredCalibration stored = boardlink::readCalibration(IniFileName());
    showCalibration(stored.calibration, stored.problem);
    emit calibrationChanged(stored.calibration, stored.calibration && stored.useForReadouts);
}
