// "Carica firmware" on the page "Config.": the shipped firmware loaded into the chosen port's
// board through its bootloader, on a thread of the job's own while the window goes on.
#include <QFile>

#include "flash/any_board_load.h"
#include "flash/intel_hex.h"
#include "flash/shipped_firmware.h"
#include "link/firmware_load_message.h"
#include "link/uardusercom.h"
#include "platform/error_box.h"

namespace {
// What would touch the port while the loader has it: the port's choice and its opening.
void enableAroundLoad(TFormArduSerCom& form, bool enabled) {
    // Button2's handler opens or closes the port by the tick in CheckBoxConnesso, so both are held
    // back along with the port chooser. Button3 only closes the window and stays usable.
    for (QWidget* w : std::initializer_list<QWidget*>{form.ButtonFirmware, form.Button2,
                                                      form.AfPortComboBox1, form.CheckBoxConnesso})
        w->setEnabled(enabled);
}
}  // namespace

void TFormArduSerCom::makeFirmwareControls() {
    ButtonFirmware = new QPushButton(QStringLiteral("Carica firmware"), TabSheet1);
    ButtonFirmware->setObjectName(QStringLiteral("ButtonFirmware"));
    ButtonFirmware->setGeometry(104, 3, 104, 25);
    ProgressFirmware = new QProgressBar(TabSheet1);
    ProgressFirmware->setObjectName(QStringLiteral("ProgressFirmware"));
    ProgressFirmware->setGeometry(104, 38, 200, 20);
    // Holds the place until loadFirmware() sets the real range; 0 to 0 would make Qt show a busy
    // indicator instead of an empty bar.
    ProgressFirmware->setRange(0, 1);
    ProgressFirmware->setValue(0);
    ProgressFirmware->hide();
    LabelFirmware = new QLabel(TabSheet1);
    LabelFirmware->setObjectName(QStringLiteral("LabelFirmware"));
    LabelFirmware->setGeometry(8, 64, 300, 32);
    LabelFirmware->setWordWrap(true);
    connect(ButtonFirmware, &QPushButton::clicked, this, &TFormArduSerCom::loadFirmware);
}

// Returns as soon as the job is started; firmwareLoadEnded() does the rest. The early returns
// below all come before the port is closed and the controls are disabled, so they have nothing to
// undo.
void TFormArduSerCom::loadFirmware() {
    // The disabled button alone would not stop a second load, since firmwareLoadRequested() also
    // leads here.
    if (firmwareJob_) return;
    makeWindow();  // the load shows its progress and result there
    platform::guarded([this] {
        // A held number of 0 counts as no choice, and the port component's own number is used
        // instead.
        const int number =
            AfPortComboBox1->HeldNumber() ? AfPortComboBox1->HeldNumber() : AfComPort1->ComNumber();
        const QString device = AfComPort1->DevicePathFor(number);
        if (device.isEmpty()) {
            LabelFirmware->setText(QStringLiteral("Nessuna porta scelta."));
            return;
        }
        const QString hexPath = flash::shippedFirmwarePath();
        QFile file(hexPath);
        if (hexPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            LabelFirmware->setText(QStringLiteral("Firmware non trovato."));
            platform::showErrorBox(
                QStringLiteral("Il firmware %1 non si trova né accanto al programma né dove è "
                               "installato.")
                    .arg(QString::fromLatin1(flash::kShippedFirmwareName)));
            return;
        }
        // The whole file is parsed and checked while the link is still untouched, so an unusable
        // image leaves an open port open.
        const flash::HexImage image =
            flash::readIntelHex(file.readAll(), flash::anyBoardProgramBytes());
        if (!image.ok()) {
            LabelFirmware->setText(QStringLiteral("Firmware non valido."));
            platform::showErrorBox(
                QStringLiteral("Il firmware %1 non è valido: %2").arg(hexPath, image.error));
            return;
        }
        // The bootloader needs the port to itself; the link's own opening follows the load.
        reopenAfterLoad_ = AfComPort1->IsOpen();
        // IsOpen() has to be asked before this call; asked afterwards, it would no longer tell
        // whether to reopen the port.
        AfComPort1->ClosePort();
        enableAroundLoad(*this, false);
        LabelFirmware->setText(QStringLiteral("Caricamento del firmware in COM%1...").arg(number));
        // Each byte counts twice, once written and once verified: an image of 1000 bytes gives a
        // range of 0 to 2000.
        ProgressFirmware->setRange(0, 2 * int(image.bytes.size()));
        ProgressFirmware->setValue(0);
        ProgressFirmware->show();
        firmwareDevice_ = device;
        // The thread is already running when the constructor returns, yet the connections below
        // miss no signal: the job posts its signals to this thread's event loop, which gets to
        // them only after this function has returned.
        firmwareJob_ = new boardlink::FirmwareLoadJob(device, image.bytes, this);
        connect(firmwareJob_, &boardlink::FirmwareLoadJob::progress, ProgressFirmware,
                [this](int step, int steps) {
                    // The range goes first because QProgressBar ignores a value outside the
                    // current one.
                    ProgressFirmware->setRange(0, steps);
                    ProgressFirmware->setValue(step);
                });
        connect(firmwareJob_, &boardlink::FirmwareLoadJob::finished, this,
                &TFormArduSerCom::firmwareLoadEnded);
    });
}

void TFormArduSerCom::firmwareLoadEnded(const flash::LoadResult& result) {
    // This runs inside the job's own finished() signal, so the job may not be deleted on the spot.
    // Clearing the pointer lets loadFirmware() accept the next load.
    firmwareJob_->deleteLater();
    firmwareJob_ = nullptr;
    enableAroundLoad(*this, true);
    if (result.ok()) {
        ProgressFirmware->setValue(ProgressFirmware->maximum());
        LabelFirmware->setText(QStringLiteral("Firmware caricato e verificato (%1 byte): la "
                                              "scheda risponde.")
                                   .arg(result.bytes));
    } else {
        LabelFirmware->setText(QStringLiteral("Caricamento non riuscito."));
        platform::showErrorBox(boardlink::firmwareLoadMessage(result, firmwareDevice_));
    }
    // Applies after a failed load too. The tick is then taken from the port itself, so it shows
    // whether the reopening worked.
    if (reopenAfterLoad_) {
        platform::guarded([this] { AfComPort1->OpenPort(); });
        CheckBoxConnesso->setChecked(AfComPort1->IsOpen());
    }
    // Comes last, so that a receiver finds FirmwareLoading() false and the reopening already
    // tried.
    emit firmwareLoadFinished(result.ok());
}
