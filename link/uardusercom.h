#pragma once
// The board link window: the one object through which every command to the board goes. Its
// page "Config." chooses, opens and closes the serial port and stores that choice in the
// configuration file beside the executable; its page "Test" drives the board's pins by hand.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "link/board_protocol.h"
#include "link/board_watch.h"
#include "link/firmware_load_job.h"
#include "platform/form.h"
#include "platform/serial/afcomport.h"
#include "sweep/circuit.h"
#include "ui_ardusercom.h"

class CalibrationWindow;

class TFormArduSerCom : public platform::Form, public Ui::TFormArduSerCom {
    Q_OBJECT
public:
    explicit TFormArduSerCom(QWidget* parent = nullptr);

    QTimer* Timer1;
    platform::AfComPort* AfComPort1;

    // uardusercom.cpp: the window, its page "Config." and its "OK" and "Annulla".
    void FormCreate();
    QString IniFileName() const;
    void Button2Click();
    void Button3Click();

    // link_config.cpp: the configuration file's keys.
    void RdCfgFromIni(const QString& path);
    void WrCfgToIni(const QString& path);

    // The board's commands, in board_protocol.cpp.
    uint16_t RdAna(uint8_t channel) { return link_.RdAna(channel); }
    bool LastReadReplied() const { return link_.LastReadReplied(); }
    void WrAna(uint8_t pin, uint8_t value) { link_.WrAna(pin, value); }
    void SetMode(uint8_t pin, uint8_t mode) { link_.SetMode(pin, mode); }
    bool RdDig(uint8_t pin) { return link_.RdDig(pin); }
    void WrDig(uint8_t pin, uint8_t level) { link_.WrDig(pin, level); }
    bool WaitSerResp(int count) { return link_.WaitSerResp(count); }
    // At the program's end, before the port closes: leaves the circuit unpowered.
    void driveOffAtExit() { link_.driveOffAtExit(); }

    // test_page.cpp: the page "Test".
    void Button1Click();
    void CheckBox1Click();
    void Timer1Timer();
    void TrackBar1Change();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // Set exactly while one command runs.
    bool Busy() const { return link_.Busy(); }

    // firmware_button.cpp: "Carica firmware" on the page "Config.", its progress and result.
    QPushButton* ButtonFirmware;
    QProgressBar* ProgressFirmware;
    QLabel* LabelFirmware;
    bool FirmwareLoading() const { return firmwareJob_ != nullptr; }

    // calibration_button.cpp: "Calibrazione..." on the page "Config.", the window it opens
    // (made on first use) and the line that says what the configuration file holds.
    QPushButton* ButtonCalibration;
    QLabel* LabelCalibration;
    CalibrationWindow* CalibrationWindow1 = nullptr;
    void openCalibration();
    // Reads the calibration from the configuration file, shows it on the page and emits
    // calibrationChanged(); FormCreate() does it once at start.
    void announceCalibration();

    // board_line.cpp: the line under the pages that says when the board does not answer, was
    // unplugged or came back, and the watch behind it.
    boardlink::BoardWatch* boardWatch;
    QLabel* boardLine;

public slots:
    // Closes the port if open, loads the shipped firmware into the chosen port's board off the
    // GUI thread, shows the result (an error box for a failure) and reopens the port if it was
    // open. Nothing while a load runs.
    void loadFirmware();

signals:
    void firmwareLoadFinished(bool ok);
    // "Carica firmware" chosen in the line of a board that does not answer.
    void firmwareLoadRequested();
    // The board's calibration as stored, at start (announceCalibration()) and after each
    // "OK" of the window "Calibrazione"; none when the file holds none or an unreadable one.
    // useForReadouts is the window's tick "Usa calibrazione", never true without a calibration.
    void calibrationChanged(std::optional<sweep::CircuitCalibration> calibration,
                            bool useForReadouts);

private:
    // link_config.cpp: hands the port component the device files that the configuration file
    // names for port numbers; read once, when the window is made.
    void readPortDevices(const QString& path);
    // test_page.cpp
    void readAllChannels();
    // After each opening, gives a restarted board its duties back as soon as it is ready,
    // so that it drives what the program shows without waiting for a command.
    void watchRestart();
    // board_line.cpp
    void watchBoard();
    uint8_t pinFromEdit() const;
    // firmware_button.cpp
    void makeFirmwareControls();
    void firmwareLoadEnded(const flash::LoadResult& result);
    // calibration_button.cpp
    void makeCalibrationControls();
    void showCalibration(const std::optional<sweep::CircuitCalibration>& c, const QString& problem);

    boardlink::BoardProtocol link_;
    QTimer* restartWatch_;
    boardlink::FirmwareLoadJob* firmwareJob_ = nullptr;
    bool reopenAfterLoad_ = false;
    QString firmwareDevice_;  // the port the load under way writes, for its error box
};

extern TFormArduSerCom* FormArduSerCom;
