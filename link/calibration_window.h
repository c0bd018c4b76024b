#pragma once
// The window "Calibrazione": the supply as a multimeter measured it at the board's 5 V pin, the
// chip's internal reference read against it (channel 14, 64 readings), and the two circuit
// resistors, typed as measured or measured with one known resistor each in the socket. "OK"
// stores what it shows in the configuration file (calibration_file.h) and tells its owner;
// "Annulla" stores nothing. It shows and reads numbers with the user's decimal separator.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "link/calibration_file.h"
#include "link/calibration_reading.h"
#include "sweep/circuit.h"

class CalibrationWindow : public QDialog {
    Q_OBJECT
public:
    CalibrationWindow(boardlink::CalibrationBoard board, QString iniPath,
                      QWidget* parent = nullptr);

    // Fills the window from the file, as it is now, and shows it.
    void Show();

    QLineEdit* EditSupply;
    QPushButton* ButtonReference;
    QLabel* LabelReference;
    QLineEdit* EditRC;
    QLineEdit* EditKnownRC;
    QPushButton* ButtonMeasureRC;
    QLineEdit* EditRB;
    QLineEdit* EditKnownRB;
    QPushButton* ButtonMeasureRB;
    QCheckBox* CheckBoxUse;
    QLabel* LabelStatus;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // The handlers: "Leggi riferimento", "Misura RC", "Misura RB", "OK" and "Annulla".
    void ButtonReferenceClick();
    void ButtonMeasureRCClick();
    void ButtonMeasureRBClick();
    void ButtonOKClick();
    void ButtonCancelClick();

    bool Reading() const { return reading_.running(); }

signals:
    // After "OK" has stored it.
    void calibrationStored(const sweep::CircuitCalibration& calibration, bool useForReadouts);

protected:
    void reject() override;  // Esc and the title bar's close: as "Annulla"

private:
    void load();
    void showReference();
    void measure(boardlink::CircuitResistor which);
    void readingEnded();
    void referenceRead(double meanCounts);
    void resistorRead(boardlink::CircuitResistor which, double driveCounts, double dropCounts);
    // The figure typed in `edit`, or empty with the status line saying why.
    std::optional<double> figure(QLineEdit* edit, const QString& name, QString (*problem)(double));

    QString iniPath_;
    boardlink::CalibrationReading reading_;
    // The reference's mean count and the supply it was read at; the bandgap follows from the
    // two. From the file the count is the one its figures imply; a new supply typed over them
    // asks for a new reading.
    std::optional<double> referenceCounts_;
    bool referenceFromFile_ = false;
    QString fileSupplyText_;
    double knownOhms_ = 0.0;  // the known resistor of the measurement under way
};
