#pragma once
// The board link window: the one object through which every command to the board goes. Its
// page "Config." chooses, opens and closes the serial port and stores that choice in the
// configuration file beside the executable; its page "Test" drives the board's pins by hand.
//
// The object is made at start and owns the port, its commands and the watch on the board from
// then on; its controls (both pages, the firmware button, the line under the pages) are made
// when the window is first shown, or by makeWindow(), from the state the start left: the
// ports as they were listed before the stored one was opened, the port chosen, "Connesso" and
// the board's line. A start paints the main window without waiting for them.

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
#include "platform/serial/afportcombobox.h"
#include "sweep/circuit.h"
#include "ui_ardusercom.h"

class CalibrationWindow;

class TFormArduSerCom : public platform::Form, public Ui::TFormArduSerCom {
    Q_OBJECT
public:
    explicit TFormArduSerCom(QWidget* parent = nullptr);

    // Makes the window's controls once; the controls below are null until then. Showing the
    // window makes them first.
    void makeWindow();
    bool windowMade() const { return windowMade_; }
    void setVisible(bool visible) override;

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
    QPushButton* ButtonFirmware = nullptr;
    QProgressBar* ProgressFirmware = nullptr;
    QLabel* LabelFirmware = nullptr;
    bool FirmwareLoading() const { return firmwareJob_ != nullptr; }

    // calibration_button.cpp: "Calibrazione..." on the page "Config.", the window it opens
    // (made on first use) and the line that says what the configuration file holds.
    QPushButton* ButtonCalibration = nullptr;
    QLabel* LabelCalibration = nullptr;
    CalibrationWindow* CalibrationWindow1 = nullptr;
    void openCalibration();
    // Reads the calibration from the configuration file, shows it on the page and emits
    // calibrationChanged(); FormCreate() does it once at start.
    void announceCalibration();

    // board_line.cpp: the line under the pages that says when the board does not answer, was
    // unplugged or came back, and the watch behind it.
    boardlink::BoardWatch* boardWatch;
    QLabel* boardLine = nullptr;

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
    // board_line.cpp: the watch from the start, its line once the window is made.
    void watchBoard();
    void makeBoardLine();
    void showBoardLine(boardlink::BoardWatch::Line line);
    // "Connesso" ticked or not, and the port the chooser holds: held here until the window is
    // made.
    void setConnesso(bool ticked);
    void selectPort(int n);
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

    bool windowMade_ = false;
    // The chooser's list as it was probed when the object was made, before any opening.
    QList<platform::AfPortComboBox::Entry> startPorts_;
    bool connesso_ = false;    // "Connesso" before the window is made
    int heldPort_ = 0;         // the chooser's held number before the window is made
    QString calibrationLine_;  // what the page "Config." says of the calibration
};

extern TFormArduSerCom* FormArduSerCom;
