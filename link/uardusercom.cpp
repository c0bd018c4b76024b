#include "link/uardusercom.h"

#include "platform/app_path.h"
#include "platform/error_box.h"
#include "platform/guarded_connect.h"

TFormArduSerCom* FormArduSerCom = nullptr;

TFormArduSerCom::TFormArduSerCom(QWidget* parent)
    : platform::Form(parent),
      Timer1(new QTimer(this)),
      AfComPort1(new platform::AfComPort(this)),
      link_(*AfComPort1),
      restartWatch_(new QTimer(this)) {
    setupUi(this);
    setOuterSize(323, 199);
    AfComPort1->setObjectName(QStringLiteral("AfComPort1"));
    Timer1->setInterval(200);
    AfPortComboBox1->ComPort = AfComPort1;
    AfPortComboBox1->Options = platform::pcCheckExist | platform::pcHighlightOpen;
    AfPortComboBox1->MaxComPorts = platform::kMaxComPorts;
    readPortDevices(IniFileName());
    // The list is built before the creation handler restores the port.
    AfPortComboBox1->BuildList();

    using platform::connectGuarded;
    connectGuarded(Button2, &QPushButton::clicked, this, &TFormArduSerCom::Button2Click);
    connectGuarded(Button3, &QPushButton::clicked, this, &TFormArduSerCom::Button3Click);
    connectGuarded(Button1, &QPushButton::clicked, this, &TFormArduSerCom::Button1Click);
    connectGuarded(CheckBox1, &QCheckBox::stateChanged, this, &TFormArduSerCom::CheckBox1Click);
    connect(Timer1, &QTimer::timeout, this, [this] {
        platform::guardedOnTimer([this] { Timer1Timer(); },
                                 [this] { CheckBox1->setChecked(false); });
    });
    TrackBar1->OnChange = [this] { TrackBar1Change(); };
    connectGuarded(Button4, &QPushButton::clicked, this, &TFormArduSerCom::Button4Click);
    connectGuarded(Button5, &QPushButton::clicked, this, &TFormArduSerCom::Button5Click);
    connectGuarded(Button6, &QPushButton::clicked, this, &TFormArduSerCom::Button6Click);
    watchRestart();
    makeFirmwareControls();
    makeCalibrationControls();
    watchBoard();
    connectGuarded(this, &TFormArduSerCom::firmwareLoadRequested, this,
                   &TFormArduSerCom::loadFirmware);
}

void TFormArduSerCom::watchRestart() {
    link_.setRestoresDrives(true);
    // A board restarts in a second or two; looking a few times a second costs nothing.
    restartWatch_->setInterval(50);
    connect(AfComPort1, &platform::AfComPort::Opened, restartWatch_,
            static_cast<void (QTimer::*)()>(&QTimer::start));
    connect(restartWatch_, &QTimer::timeout, this, [this] {
        platform::guarded([this] { link_.ServiceRestart(); });
        if (!link_.RestartPending() || !AfComPort1->IsOpen()) restartWatch_->stop();
    });
}

void TFormArduSerCom::FormCreate() {
    RdCfgFromIni(IniFileName());
    CheckBoxConnesso->setChecked(AfComPort1->IsOpen());
    announceCalibration();
}

QString TFormArduSerCom::IniFileName() const {
    return platform::configPathFor(platform::executableFilePath());
}

void TFormArduSerCom::Button2Click() {
    if (CheckBoxConnesso->isChecked())
        AfComPort1->OpenPort();
    else
        AfComPort1->ClosePort();
    WrCfgToIni(IniFileName());
    close();
}

void TFormArduSerCom::Button3Click() { close(); }
