/*
 * Builds the board link in two stages. The constructor makes the port, the command link, the
 * timers and the watches, and FormCreate() then restores the stored port; neither needs the
 * window's controls. makeWindow() creates those on first need and fills them from the values held
 * until then. setConnesso() and selectPort() hide the difference from their callers by writing to
 * a member before that moment and to the control after it.
 */
#include "link/uardusercom.h"

#include "platform/app_path.h"
#include "platform/error_box.h"
#include "platform/guarded_connect.h"

TFormArduSerCom* FormArduSerCom = nullptr;

TFormArduSerCom::TFormArduSerCom(QWidget* parent)
    : platform::Form(parent),
      Ui::TFormArduSerCom(),  // the controls null until the window is made
      Timer1(new QTimer(this)),
      AfComPort1(new platform::AfComPort(this)),
      link_(*AfComPort1),
      restartWatch_(new QTimer(this)) {
    setOuterSize(323, 199);
    AfComPort1->setObjectName(QStringLiteral("AfComPort1"));
    Timer1->setInterval(200);
    readPortDevices(IniFileName());
    // The list is taken before the creation handler restores the port, which it shows as free.
    startPorts_ = platform::AfPortComboBox::ProbePorts(
        AfComPort1, platform::pcCheckExist | platform::pcHighlightOpen, platform::kMaxComPorts);

    connect(Timer1, &QTimer::timeout, this, [this] {
        // Timer1 is started only by CheckBox1's handler, so the controls exist by the time this
        // runs. Unticking the box calls that handler again, which stops the timer.
        platform::guardedOnTimer([this] { Timer1Timer(); },
                                 [this] { CheckBox1->setChecked(false); });
    });
    watchRestart();
    watchBoard();
    platform::connectGuarded(this, &TFormArduSerCom::firmwareLoadRequested, this,
                             &TFormArduSerCom::loadFirmware);
}

void TFormArduSerCom::makeWindow() {
    if (windowMade_) return;
    windowMade_ = true;
    setupUi(this);
    AfPortComboBox1->ComPort = AfComPort1;
    AfPortComboBox1->Options = platform::pcCheckExist | platform::pcHighlightOpen;
    AfPortComboBox1->MaxComPorts = platform::kMaxComPorts;
    // The list goes in before the held port is selected in it. Both were settled earlier, so no
    // new probing is needed here.
    AfPortComboBox1->BuildList(startPorts_);
    AfPortComboBox1->SelectPort(heldPort_);
    CheckBoxConnesso->setChecked(connesso_);

    using platform::connectGuarded;
    connectGuarded(Button2, &QPushButton::clicked, this, &TFormArduSerCom::Button2Click);
    connectGuarded(Button3, &QPushButton::clicked, this, &TFormArduSerCom::Button3Click);
    connectGuarded(Button1, &QPushButton::clicked, this, &TFormArduSerCom::Button1Click);
    connectGuarded(CheckBox1, &QCheckBox::stateChanged, this, &TFormArduSerCom::CheckBox1Click);
    TrackBar1->OnChange = [this] { TrackBar1Change(); };
    connectGuarded(Button4, &QPushButton::clicked, this, &TFormArduSerCom::Button4Click);
    connectGuarded(Button5, &QPushButton::clicked, this, &TFormArduSerCom::Button5Click);
    connectGuarded(Button6, &QPushButton::clicked, this, &TFormArduSerCom::Button6Click);
    makeFirmwareControls();
    makeCalibrationControls();
    makeBoardLine();
}

void TFormArduSerCom::setVisible(bool visible) {
    // QWidget::show() arrives here as well, so the controls are in place before the base class
    // shows the window.
    if (visible) makeWindow();
    platform::Form::setVisible(visible);
}

void TFormArduSerCom::setConnesso(bool ticked) {
    // Once the window is made, connesso_ is no longer updated and the check box alone holds the
    // state.
    if (windowMade_)
        CheckBoxConnesso->setChecked(ticked);
    else
        connesso_ = ticked;
}

void TFormArduSerCom::selectPort(int n) {
    if (windowMade_)
        AfPortComboBox1->SelectPort(n);
    else
        heldPort_ = n;
}

void TFormArduSerCom::watchRestart() {
    link_.setRestoresDrives(true);
    // A board restarts in a second or two; looking a few times a second costs nothing.
    restartWatch_->setInterval(50);
    // The cast picks the start() without arguments, as QTimer also has one that takes an interval.
    connect(AfComPort1, &platform::AfComPort::Opened, restartWatch_,
            static_cast<void (QTimer::*)()>(&QTimer::start));
    connect(restartWatch_, &QTimer::timeout, this, [this] {
        platform::guarded([this] { link_.ServiceRestart(); });
        // Polling ends once no restart is pending or the port is closed; the next Opened signal
        // starts it again.
        if (!link_.RestartPending() || !AfComPort1->IsOpen()) restartWatch_->stop();
    });
}

// The tick is set from the port after the restoring, not from the file, so a stored port that
// failed to open shows as unticked.
void TFormArduSerCom::FormCreate() {
    RdCfgFromIni(IniFileName());
    setConnesso(AfComPort1->IsOpen());
    announceCalibration();
}

QString TFormArduSerCom::IniFileName() const {
    return platform::configPathFor(platform::executableFilePath());
}

// The port is switched before the configuration is written because the file records IsOpen(), not
// the tick. An exception from OpenPort() skips both the saving and the closing of the window.
void TFormArduSerCom::Button2Click() {
    makeWindow();
    if (CheckBoxConnesso->isChecked())
        AfComPort1->OpenPort();
    else
        AfComPort1->ClosePort();
    WrCfgToIni(IniFileName());
    close();
}

void TFormArduSerCom::Button3Click() { close(); }
