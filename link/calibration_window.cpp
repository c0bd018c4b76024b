/*
 * Lets the user type or measure the board's calibration figures and stores them in the
 * configuration file. Show() fills the fields from the file; a button then starts a timer-driven
 * reading, whose signals bring back the result, a failure or the progress. The reference is held
 * as converter counts and becomes volts only together with the supply in its field. Counts derived
 * from the file hold only for the supply text they were loaded with, while freshly read ones
 * combine with whatever supply is typed. Measured resistors just fill their fields, and nothing
 * reaches the file until OK has checked all the figures.
 */
#include "link/calibration_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <cmath>

#include "platform/error_box.h"
#include "platform/format.h"
#include "platform/guarded_connect.h"

namespace {

// A known resistor the measurements can use: below, the drive pin would source too much; above,
// the converter's inputs no longer look like no load.
constexpr double kLeastKnownOhms = 1.0, kMostKnownOhms = 1e7;
// A drop or a remainder this small says the socket is open or shorted.
constexpr double kLeastDropCounts = 5.0;

// A number as the user types it: with the user's decimal separator, or with "." (which no
// grouping can take for itself, as group separators are refused).
std::optional<double> userNumber(const QString& text) {
    // The system's locale goes first, then the C locale. With a decimal comma, "4,95" is taken by
    // the first; "4.95" is refused there because "." is the group separator, and the second takes
    // it.
    for (QLocale locale : {QLocale::system(), QLocale::c()}) {
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double v = locale.toDouble(text.trimmed(), &ok);
        if (ok && std::isfinite(v)) return v;
    }
    return std::nullopt;
}

// Has the same form as the range checks of the stored figures, so that figure() can take it as its
// `problem` argument.
QString knownProblem(double ohms) {
    if (ohms >= kLeastKnownOhms && ohms <= kMostKnownOhms) return QString();
    return QStringLiteral("fuori da 1-10000000 ohm");
}

}  // namespace

CalibrationWindow::CalibrationWindow(boardlink::CalibrationBoard board, QString iniPath,
                                     QWidget* parent)
    : QDialog(parent), iniPath_(std::move(iniPath)), reading_(std::move(board)) {
    setObjectName(QStringLiteral("CalibrationWindow"));
    setWindowTitle(QStringLiteral("Calibrazione"));
    // A resistor measurement drives the circuit itself: nothing else may move it meanwhile.
    setWindowModality(Qt::ApplicationModal);

    // The placeholder is a hint, not a value: a field that shows one still counts as empty in
    // figure().
    const auto edit = [this](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(placeholder);
        e->setMaximumWidth(90);
        return e;
    };
    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
        // would take the Enter key from OK.
        b->setAutoDefault(false);
        return b;
    };
    const auto label = [this](const QString& text) { return new QLabel(text, this); };

    EditSupply = edit("EditSupply", platform::Format("%1.2f", 4.95));
    ButtonReference = button("ButtonReference", QStringLiteral("Leggi riferimento"));
    LabelReference = new QLabel(this);
    LabelReference->setObjectName(QStringLiteral("LabelReference"));
    EditRC = edit("EditRC", QStringLiteral("330"));
    EditKnownRC = edit("EditKnownRC", QStringLiteral("1000"));
    ButtonMeasureRC = button("ButtonMeasureRC", QStringLiteral("Misura RC"));
    EditRB = edit("EditRB", QStringLiteral("56000"));
    EditKnownRB = edit("EditKnownRB", QStringLiteral("56000"));
    ButtonMeasureRB = button("ButtonMeasureRB", QStringLiteral("Misura RB"));
    CheckBoxUse = new QCheckBox(QStringLiteral("Usa calibrazione"), this);
    CheckBoxUse->setObjectName(QStringLiteral("CheckBoxUse"));
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    // Room for two lines is kept from the start, so a message that wraps once does not move the
    // layout.
    LabelStatus->setMinimumHeight(2 * fontMetrics().height());
    ButtonOK = button("ButtonOK", QStringLiteral("OK"));
    ButtonOK->setDefault(true);
    ButtonCancel = button("ButtonCancel", QStringLiteral("Annulla"));

    auto* grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("Alimentazione al pin 5 V (V):")), 0, 0);
    grid->addWidget(EditSupply, 0, 1);
    grid->addWidget(ButtonReference, 0, 4);
    grid->addWidget(LabelReference, 1, 0, 1, 5);
    grid->addWidget(label(QStringLiteral("RC (ohm):")), 2, 0);
    grid->addWidget(EditRC, 2, 1);
    grid->addWidget(label(QStringLiteral("R nota C-E:")), 2, 2);
    grid->addWidget(EditKnownRC, 2, 3);
    grid->addWidget(ButtonMeasureRC, 2, 4);
    grid->addWidget(label(QStringLiteral("RB (ohm):")), 3, 0);
    grid->addWidget(EditRB, 3, 1);
    grid->addWidget(label(QStringLiteral("R nota B-E:")), 3, 2);
    grid->addWidget(EditKnownRB, 3, 3);
    grid->addWidget(ButtonMeasureRB, 3, 4);
    grid->addWidget(CheckBoxUse, 4, 0, 1, 5);
    grid->addWidget(LabelStatus, 5, 0, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);

    using platform::connectGuarded;
    // The clicks are connected through the guarded form because a handler can raise, as
    // ButtonOKClick does when the file cannot be written.
    connectGuarded(ButtonReference, &QPushButton::clicked, this,
                   &CalibrationWindow::ButtonReferenceClick);
    connectGuarded(ButtonMeasureRC, &QPushButton::clicked, this,
                   &CalibrationWindow::ButtonMeasureRCClick);
    connectGuarded(ButtonMeasureRB, &QPushButton::clicked, this,
                   &CalibrationWindow::ButtonMeasureRBClick);
    connectGuarded(ButtonOK, &QPushButton::clicked, this, &CalibrationWindow::ButtonOKClick);
    connectGuarded(ButtonCancel, &QPushButton::clicked, this,
                   &CalibrationWindow::ButtonCancelClick);
    // The volts shown depend on the supply, so they are worked out again at each change of the
    // text, including the changes load() makes.
    connect(EditSupply, &QLineEdit::textChanged, this, [this] { showReference(); });
    connect(&reading_, &boardlink::CalibrationReading::referenceRead, this,
            &CalibrationWindow::referenceRead);
    connect(&reading_, &boardlink::CalibrationReading::resistorRead, this,
            &CalibrationWindow::resistorRead);
    // No result signal follows a failure, so the buttons must be enabled again here.
    connect(&reading_, &boardlink::CalibrationReading::failed, this, [this](const QString& why) {
        LabelStatus->setText(why);
        readingEnded();
    });
    // The last progress comes just before the result signal, whose handler then replaces this
    // text.
    connect(&reading_, &boardlink::CalibrationReading::progress, this, [this](int done, int all) {
        LabelStatus->setText(QStringLiteral("Lettura %1 di %2...").arg(done).arg(all));
    });
}

// Loading before showing drops whatever an earlier, cancelled session left in the fields.
void CalibrationWindow::Show() {
    load();
    show();
    raise();
    activateWindow();
}

// Sets the whole window from the file. Without a valid calibration the fields are left empty, so
// the user has to supply every figure, and the status line says what was wrong, if anything.
void CalibrationWindow::load() {
    const boardlink::StoredCalibration stored = boardlink::readCalibration(iniPath_);
    CheckBoxUse->setChecked(stored.calibration && stored.useForReadouts);
    LabelStatus->setText(stored.problem);
    // Cleared before the fields change, because clearing or setting the supply calls
    // showReference() through textChanged.
    referenceCounts_.reset();
    referenceFromFile_ = false;
    if (!stored.calibration) {
        EditSupply->clear();
        EditRC->clear();
        EditRB->clear();
        // Called explicitly because clearing a field that is already empty sends no textChanged.
        showReference();
        return;
    }
    const sweep::CircuitCalibration& c = *stored.calibration;
    // Set before the field gets the same text; otherwise the textChanged handler would compare it
    // with the text of an earlier load.
    fileSupplyText_ = platform::Format("%1.3f", c.supplyVolts);
    referenceFromFile_ = true;
    // The file holds volts, so the counts are worked back from them: 1.1 V at a 5 V supply is 1.1
    // * 1023 / 5 = 225.06 counts. showReference() and ButtonOKClick() can then treat saved and
    // fresh readings alike.
    referenceCounts_ = c.bandgapVolts * sweep::kFullScaleCounts / c.supplyVolts;
    EditSupply->setText(fileSupplyText_);
    EditRC->setText(platform::Format("%1.1f", c.collectorOhms));
    EditRB->setText(platform::Format("%1.0f", c.baseOhms));
    showReference();
}

// Shows as much as is known: nothing read, a saved reading that no longer fits the supply, bare
// counts while the supply is unusable, or the voltage.
void CalibrationWindow::showReference() {
    if (!referenceCounts_) {
        LabelReference->setText(QStringLiteral("Riferimento: non letto"));
        return;
    }
    const std::optional<double> supply = userNumber(EditSupply->text());
    // The converter measures the reference against the supply, so saved counts mean nothing at
    // another one. The comparison is by text: typing the loaded text back makes the saved reading
    // valid again.
    if (referenceFromFile_ && EditSupply->text() != fileSupplyText_) {
        LabelReference->setText(QStringLiteral("Riferimento: da leggere a questa alimentazione"));
        return;
    }
    const QString counts = platform::Format("%1.2f", *referenceCounts_);
    if (!supply || !boardlink::supplyProblem(*supply).isEmpty()) {
        LabelReference->setText(
            QStringLiteral("Riferimento: %1 su 1023 (scrivi l'alimentazione)").arg(counts));
        return;
    }
    // At 4.95 V, a mean of 227.33 counts gives 4.95 * 227.33 / 1023 = 1.1000 V.
    const double bandgap = *supply * *referenceCounts_ / sweep::kFullScaleCounts;
    LabelReference->setText(QStringLiteral("Riferimento: %1 V (%2 su 1023%3)")
                                .arg(platform::Format("%1.4f", bandgap), counts,
                                     referenceFromFile_ ? QStringLiteral(", salvato") : QString()));
}

// Reads one field and checks, in order, that it is not empty, is a number and lies in range. On
// failure it has already written the message and moved the focus, so the caller just returns.
std::optional<double> CalibrationWindow::figure(QLineEdit* edit, const QString& name,
                                                QString (*problem)(double)) {
    const std::optional<double> v = userNumber(edit->text());
    QString why;
    if (edit->text().trimmed().isEmpty())
        why = QStringLiteral("Manca %1.").arg(name);
    else if (!v)
        why = QStringLiteral("%1: \"%2\" non è un numero.").arg(name, edit->text());
    else if (const QString range = problem(*v); !range.isEmpty())
        why = QStringLiteral("%1 %2.").arg(name, range);
    // An empty `why` means the number parsed, so `v` holds a value here.
    if (why.isEmpty()) return v;
    LabelStatus->setText(why);
    edit->setFocus();
    return std::nullopt;
}

// Undoes the disabling done when a reading starts. Every way a reading can end must come here:
// result, failure and cancel.
void CalibrationWindow::readingEnded() {
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonReference, ButtonMeasureRC,
                                                      ButtonMeasureRB, ButtonOK})
        w->setEnabled(true);
}

void CalibrationWindow::ButtonReferenceClick() {
    // After a cancel the buttons are enabled at once, but the reading may still be waiting to give
    // the drive back; a click in that time is ignored.
    if (reading_.running()) return;
    // "Annulla" stays enabled so that a reading can be stopped. OK is disabled so that nothing is
    // stored while a figure is still being read.
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonReference, ButtonMeasureRC,
                                                      ButtonMeasureRB, ButtonOK})
        w->setEnabled(false);
    LabelStatus->setText(QStringLiteral("Lettura del riferimento..."));
    // This only starts the timer; the result arrives later in referenceRead() or through the
    // failed signal.
    reading_.readReference();
}

void CalibrationWindow::referenceRead(double meanCounts) {
    referenceCounts_ = meanCounts;
    // These counts belong to the board as it is now, so from here on a change of the supply text
    // rescales the voltage instead of asking for a new reading.
    referenceFromFile_ = false;
    readingEnded();
    LabelStatus->setText(QStringLiteral("Riferimento letto (%1 letture).")
                             .arg(boardlink::CalibrationReading::kReferenceReadings));
    showReference();
}

// Checks the known resistor before touching the buttons, so a bad entry leaves the window usable
// and starts nothing.
void CalibrationWindow::measure(boardlink::CircuitResistor which) {
    if (reading_.running()) return;
    const bool collector = which == boardlink::CircuitResistor::Collector;
    const std::optional<double> known = figure(collector ? EditKnownRC : EditKnownRB,
                                               collector ? QStringLiteral("la resistenza nota C-E")
                                                         : QStringLiteral("la resistenza nota B-E"),
                                               knownProblem);
    if (!known) return;
    // Kept for resistorRead(), which runs much later; editing the field meanwhile does not change
    // the result.
    knownOhms_ = *known;
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonReference, ButtonMeasureRC,
                                                      ButtonMeasureRB, ButtonOK})
        w->setEnabled(false);
    LabelStatus->setText(collector ? QStringLiteral("Misura di RC...")
                                   : QStringLiteral("Misura di RB..."));
    reading_.measureResistor(which);
}

void CalibrationWindow::ButtonMeasureRCClick() { measure(boardlink::CircuitResistor::Collector); }
void CalibrationWindow::ButtonMeasureRBClick() { measure(boardlink::CircuitResistor::Base); }

// Turns the two mean counts into ohms and puts them in the matching field. A result that makes no
// sense leaves the field as it was and asks about the known resistor.
void CalibrationWindow::resistorRead(boardlink::CircuitResistor which, double driveCounts,
                                     double dropCounts) {
    readingEnded();
    const bool collector = which == boardlink::CircuitResistor::Collector;
    const QString name = collector ? QStringLiteral("RC") : QStringLiteral("RB");
    const QString where = collector ? QStringLiteral("tra collettore ed emettitore")
                                    : QStringLiteral("tra base ed emettitore");
    // With an open socket no current flows and the drop equals the drive; with a shorted one the
    // drop is near 0. The first test also keeps the division below away from zero.
    if (dropCounts < kLeastDropCounts || driveCounts - dropCounts < kLeastDropCounts) {
        LabelStatus->setText(
            QStringLiteral("%1 non misurata: nessuna resistenza nota %2?").arg(name, where));
        return;
    }
    // With 1000 ohm known, a drive of 818 and a drop of 615 counts, this is 1000 * (818 - 615) /
    // 615 = 330.1 ohm.
    const double ohms =
        boardlink::CalibrationReading::resistorFrom(knownOhms_, driveCounts, dropCounts);
    // The same limits as OK applies, so a figure that OK would refuse is not put in the field.
    const QString range =
        collector ? boardlink::collectorProblem(ohms) : boardlink::baseProblem(ohms);
    const QString shown = platform::Format(collector ? "%1.1f" : "%1.0f", ohms);
    if (!range.isEmpty()) {
        LabelStatus->setText(QStringLiteral("%1 misurata %2 ohm, %3: resistenza nota %4?")
                                 .arg(name, shown, range, where));
        return;
    }
    (collector ? EditRC : EditRB)->setText(shown);
    LabelStatus->setText(QStringLiteral("%1 misurata: %2 ohm.").arg(name, shown));
}

// Checks everything before storing anything; the first problem is shown, gets the focus where one
// field is to blame, and ends the click with the window still open.
void CalibrationWindow::ButtonOKClick() {
    if (reading_.running()) return;
    const std::optional<double> supply =
        figure(EditSupply, QStringLiteral("l'alimentazione"), boardlink::supplyProblem);
    if (!supply) return;
    // The same condition under which showReference() asks for a new reading, so OK refuses just
    // when the label shows no usable counts.
    if (!referenceCounts_ || (referenceFromFile_ && EditSupply->text() != fileSupplyText_)) {
        LabelStatus->setText(QStringLiteral("Leggi il riferimento a questa alimentazione."));
        ButtonReference->setFocus();
        return;
    }
    sweep::CircuitCalibration c;
    c.supplyVolts = *supply;
    // Worked out from the supply typed now, not taken from the label, whose text is rounded.
    c.bandgapVolts = *supply * *referenceCounts_ / sweep::kFullScaleCounts;
    // A wrong supply or a bad reading shows up here: 400 counts at 5 V would be 1.9550 V, above
    // the limit of 1.5 V.
    if (const QString range = boardlink::bandgapProblem(c.bandgapVolts); !range.isEmpty()) {
        LabelStatus->setText(QStringLiteral("Riferimento %1 V %2: leggilo di nuovo.")
                                 .arg(platform::Format("%1.4f", c.bandgapVolts), range));
        return;
    }
    const std::optional<double> rc =
        figure(EditRC, QStringLiteral("RC"), boardlink::collectorProblem);
    if (!rc) return;
    const std::optional<double> rb = figure(EditRB, QStringLiteral("RB"), boardlink::baseProblem);
    if (!rb) return;
    c.collectorOhms = *rc;
    c.baseOhms = *rb;
    // A file that cannot be written raises here: the box says so and the window stays.
    boardlink::writeCalibration(iniPath_, c, CheckBoxUse->isChecked());
    // Sent after the write has succeeded, so listeners do not take up figures that the file failed
    // to get.
    emit calibrationStored(c, CheckBoxUse->isChecked());
    accept();
}

void CalibrationWindow::ButtonCancelClick() { reject(); }

// Escape and the title bar's close button end here too, as QDialog sends both through reject(), so
// a running measurement is stopped however the user leaves.
void CalibrationWindow::reject() {
    // The drive goes back to its earlier duty from the reading's timer, possibly after the window
    // is hidden. That works because the window object, which holds the reading, is kept.
    reading_.cancel();
    // A cancelled reading sends neither a result nor a failure, so without this the buttons would
    // still be disabled at the next Show().
    readingEnded();
    QDialog::reject();
}
