/*
 * Measures parts one after another and keeps a table of them. A run starts in measurePart, which
 * has mayStart check the inputs and the port, measures the point, runs both analyses on the main
 * form if asked, then saves the part file and fills the row through showPart. loadFolder fills the
 * same table from files saved earlier. The waits handle events while measurePart is still on the
 * stack, so the window stays live during a run: measuring_ keeps a second run out, and
 * stopRequested_ carries the stop button's click to the board access.
 */
#include "serieswin/series_window.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScopeGuard>
#include <QShortcut>
#include <QVBoxLayout>

#include "analyser/unit1.h"
#include "link/calibration_file.h"
#include "link/uardusercom.h"
#include "matching/part_file.h"
#include "platform/save_file.h"
#include "series/part_circuit.h"
#include "series/part_save.h"
#include "series/target.h"
#include "serieswin/label_pattern.h"
#include "serieswin/slider_board_access.h"
#include "sweep/circuit.h"

namespace {
// The records of the analyses go in a folder of their own, so that the grouping, which reads
// the series' folder alone, does not take a part's record for a second part of that label.
const QString kRecordFolder = QStringLiteral("registrazioni");
const QString kFailedMark = QStringLiteral("✗ ");

QString figureText(double value, int decimals) { return QString::number(value, 'f', decimals); }

// The calibration as the configuration file holds it now: the window "Calibrazione" stores it
// there, so a series started after a new calibration converts with it.
std::optional<sweep::CircuitCalibration> storedCalibration() {
    return boardlink::readCalibration(FormArduSerCom->IniFileName()).calibration;
}

// Why a part file says its part was not measured.
QString failureOf(const QByteArray& bytes) {
    for (const QByteArray& line : bytes.split('\n')) {
        // mid(7) skips the seven characters of "failed=", and trimmed() also drops a carriage
        // return that splitting at '\n' leaves behind.
        if (line.startsWith("failed=")) return QString::fromUtf8(line.mid(7)).trimmed();
    }
    return QStringLiteral("non misurata");
}
}  // namespace

SeriesWindow::SeriesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Serie di misure"));
    setObjectName(QStringLiteral("SeriesWindow"));

    folderEdit = new QLineEdit(this);
    browseButton = new QPushButton(QStringLiteral("Sfoglia..."), this);
    icSpin = new QDoubleSpinBox(this);
    icSpin->setDecimals(2);
    // The ranges bound each value alone. Whether IC and VCE together fit within the supply depends
    // on the circuit, and mayStart checks that when a part is measured.
    icSpin->setRange(0.05, 15.0);
    icSpin->setSingleStep(0.1);
    icSpin->setValue(1.0);
    vceSpin = new QDoubleSpinBox(this);
    vceSpin->setDecimals(2);
    vceSpin->setRange(0.2, 5.0);
    vceSpin->setSingleStep(0.1);
    vceSpin->setValue(3.0);
    soakSpin = new QSpinBox(this);
    soakSpin->setRange(0, 600);
    soakSpin->setValue(10);
    sweepsCheck = new QCheckBox(
        QStringLiteral("Anche \"Analisi 1\" e \"Analisi 2\", con la registrazione"), this);
    labelEdit = new QLineEdit(QStringLiteral("Q1"), this);
    measureButton = new QPushButton(QStringLiteral("Misura parte"), this);
    measureButton->setToolTip(QStringLiteral("F5"));
    // A shortcut of its own rather than the button's, which would click it only after its
    // pressed look has shown for a while.
    auto* measureKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // The key does not go through the button, so disabling the button does not hold it back;
    // during a run measurePart itself has to turn the call away.
    connect(measureKey, &QShortcut::activated, this, [this] { measurePart(); });
    stopButton = new QPushButton(QStringLiteral("Interrompi"), this);
    stopButton->setEnabled(false);
    statusLine = new QLabel(this);
    statusLine->setWordWrap(true);
    table = new QTableWidget(0, ColCount, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Etichetta"), QStringLiteral("hFE"),
                                      QStringLiteral("VBE (V)"), QStringLiteral("IB (µA)"),
                                      QStringLiteral("Ora"), QStringLiteral("Esito")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(browseButton);
    auto* pointRow = new QHBoxLayout;
    pointRow->addWidget(new QLabel(QStringLiteral("IC (mA)"), this));
    pointRow->addWidget(icSpin);
    pointRow->addWidget(new QLabel(QStringLiteral("VCE (V)"), this));
    pointRow->addWidget(vceSpin);
    pointRow->addWidget(new QLabel(QStringLiteral("Attesa (s)"), this));
    pointRow->addWidget(soakSpin);
    pointRow->addStretch(1);
    auto* partRow = new QHBoxLayout;
    partRow->addWidget(new QLabel(QStringLiteral("Etichetta"), this));
    partRow->addWidget(labelEdit);
    partRow->addWidget(measureButton);
    partRow->addWidget(stopButton);
    partRow->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Cartella"), folderRow);
    form->addRow(QStringLiteral("Punto di lavoro"), pointRow);
    form->addRow(QString(), sweepsCheck);
    form->addRow(QStringLiteral("Parte"), partRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(statusLine);
    layout->addWidget(table, 1);
    resize(620, 460);

    connect(measureButton, &QPushButton::clicked, this, [this] { measurePart(); });
    // Only sets the flag. The measurement sees it when a wait next asks, so the run ends through
    // its normal path, with the drives set back to 0.
    connect(stopButton, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
    connect(folderEdit, &QLineEdit::editingFinished, this, [this] { loadFolder(); });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Cartella della serie"), folderEdit->text());
        if (folder.isEmpty()) return;
        // setText does not emit editingFinished, so the folder has to be loaded explicitly here.
        folderEdit->setText(folder);
        loadFolder();
    });
}

// The child widgets are deleted by QWidget's destructor, after this class's own part is gone; a
// signal from the field at that point would run loadFolder on what is left.
SeriesWindow::~SeriesWindow() { QObject::disconnect(folderEdit, nullptr, this, nullptr); }

// Gives the row whose label matches exactly, case included, or -1 when there is none. measurePart
// and loadFolder both use it to tell a known part from a new one.
int SeriesWindow::rowOf(const QString& label) const {
    for (int row = 0; row < table->rowCount(); ++row) {
        if (const QTableWidgetItem* item = table->item(row, ColLabel);
            item && item->text() == label)
            return row;
    }
    return -1;
}

void SeriesWindow::loadFolder() {
    const QDir dir(folderEdit->text().trimmed());
    if (folderEdit->text().trimmed().isEmpty() || !dir.exists()) return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QByteArray bytes;
        QFile file(info.filePath());
        // A part file is small, so anything above 64 KiB is passed over without being read, as is
        // a file that cannot be opened.
        if (info.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) continue;
        bytes = file.readAll();
        if (!matching::looksLikePartFile(bytes)) continue;
        matching::PartFile part;
        QString error;
        const bool measured = matching::parsePartFile(bytes, info.filePath(), &part, &error);
        // The label comes from the file's name, not from its contents, and completeBaseName cuts
        // only the last suffix: a file "T1.5.x" gives "T1.5".
        const QString label = info.completeBaseName();
        // A label already in the table keeps its row, so loading the same folder again, as happens
        // when the user leaves the field, adds no duplicates and does not overwrite a row measured
        // in this session.
        if (rowOf(label) >= 0) continue;
        series::PointResult r;
        // Stopped stands here for whatever the failure was: showPart asks only whether the part
        // was measured, and the real reason goes into the mark, taken from the file's text.
        r.outcome = measured ? series::Outcome::Measured : series::Outcome::Stopped;
        r.hfe.value = part.part.hfe;
        r.vbeV.value = part.part.vbeV;
        r.ibUa.value = part.ibUa;
        // The file's last change stands for the time of the measurement.
        const QString time = info.lastModified().toString(QStringLiteral("HH:mm:ss"));
        showPart(-1, label, r, time, measured ? QString() : kFailedMark + failureOf(bytes));
    }
}

// *why must come in empty, since the result is read from it at the end. targetReachable leaves its
// bare reason there, which is then wrapped in the full sentence; when the target fits it leaves an
// empty string and the remaining checks go on. The first condition that fails decides the message.
bool SeriesWindow::mayStart(QString* why) const {
    const series::Target target{icSpin->value(), vceSpin->value()};
    if (folderEdit->text().trimmed().isEmpty())
        *why = QStringLiteral("Scegliere la cartella della serie.");
    else if (labelEdit->text().trimmed().isEmpty())
        *why = QStringLiteral("Scrivere l'etichetta della parte.");
    else if (!series::targetReachable(series::expectedCircuit(storedCalibration()), target, why))
        *why = QStringLiteral("Punto di lavoro fuori portata: %1.").arg(*why);
    else if (!FormArduSerCom->AfComPort1->IsOpen())
        *why = QStringLiteral("La porta della scheda è chiusa: aprirla con \"Seriale\".");
    else if (Form1->CheckBox1->isChecked())
        *why = QStringLiteral("Togliere \"On\" prima di misurare.");
    else if (Form1->Sweeping() || FormArduSerCom->Busy())
        *why = QStringLiteral("Un'analisi è in corso: attendere la sua fine.");
    return why->isEmpty();
}

// A negative row appends a new one; otherwise the given row is rewritten. The figures stay blank
// for a part that was not measured, so that the zeros of an empty result are not taken for
// readings.
void SeriesWindow::showPart(int row, const QString& label, const series::PointResult& result,
                            const QString& time, const QString& mark) {
    if (row < 0) {
        row = table->rowCount();
        table->insertRow(row);
    }
    const bool measured = result.outcome == series::Outcome::Measured;
    const QString cells[ColCount] = {
        label,
        measured ? figureText(result.hfe.value, 1) : QString(),
        measured ? figureText(result.vbeV.value, 4) : QString(),
        measured ? figureText(result.ibUa.value, 3) : QString(),
        time,
        mark,
    };
    // setItem hands the new item to the table, which deletes the one it replaces, so a row can be
    // rewritten in place.
    for (int column = 0; column < ColCount; ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
    table->scrollToItem(table->item(row, ColLabel));
}

// Needs a Measured result, because back() further down requires at least one bracket point. The
// checks follow directly on each click call, so a sweep has to be over when its call returns.
bool SeriesWindow::sweepAndKeepRecord(const QString& label, const series::PointResult& result,
                                      QString* why) {
    using State = analyser::MeasurementRecord::State;
    Form1->Button3Click();
    // Held by reference and read again after "Analisi 2", so both analyses must end up in this
    // same object.
    const analyser::MeasurementRecord& record = Form1->measurementRecord();
    if (!record.holds(1) || record.state(1) != State::Complete) {
        *why = QStringLiteral("\"Analisi 1\" non completata");
        return false;
    }
    // "Analisi 2" runs at the collector drive the part was measured at.
    Form1->TrackBar1->setPosition(result.brackets.back().collectorDuty);
    Form1->Button4Click();
    if (!record.holds(2) || record.state(2) != State::Complete) {
        *why = QStringLiteral("\"Analisi 2\" non completata");
        return false;
    }
    QDir folder(folderEdit->text().trimmed());
    // mkpath also succeeds when the folder is already there, so the second part of a series passes
    // here too.
    if (!folder.mkpath(kRecordFolder)) {
        *why = QStringLiteral("impossibile creare la cartella %1").arg(kRecordFolder);
        return false;
    }
    // The base name is taken from the part file's own path, so that a part's record and its file
    // carry the same name.
    const QString name = QFileInfo(series::partFilePath(folder.path(), label)).completeBaseName();
    const QString path = folder.filePath(kRecordFolder + QLatin1Char('/') + name + ".csv");
    QString reason;
    if (!platform::replaceFileWhole(
            path, record.text(QStringLiteral("bjt"), QDateTime::currentDateTimeUtc()),
            QIODevice::NotOpen, &reason)) {
        *why = QStringLiteral("registrazione non salvata: %1").arg(reason);
        return false;
    }
    return true;
}

void SeriesWindow::measurePart() {
    if (measuring_) return;
    QString why;
    if (!mayStart(&why)) {
        statusLine->setText(why);
        return;
    }
    // Label and folder are copied now because their fields can still be edited during the waits;
    // the part is saved under what was entered when it was started.
    const QString label = labelEdit->text().trimmed();
    const QString folder = folderEdit->text().trimmed();
    int row = rowOf(label);
    if (row >= 0 &&
        QMessageBox::question(this, windowTitle(),
                              QStringLiteral("%1 è già nella serie. Misurarla di nuovo e "
                                             "sostituirne la riga e il file?")
                                  .arg(label)) != QMessageBox::Yes) {
        statusLine->setText(QStringLiteral("%1 non è stata misurata di nuovo.").arg(label));
        return;
    }
    // Done before measuring, so that a folder that cannot be created is reported at once and not
    // after the soak.
    if (!QDir().mkpath(folder)) {
        statusLine->setText(QStringLiteral("Impossibile creare la cartella %1.").arg(folder));
        return;
    }
    measuring_ = true;
    // Cleared for each run, or a stop asked for in the last one would end this one at its first
    // wait.
    stopRequested_ = false;
    measureButton->setEnabled(false);
    stopButton->setEnabled(true);
    // Runs on every way out of the function, an exception included, so the window cannot be left
    // with its measure button disabled.
    const auto done = qScopeGuard([this] {
        measuring_ = false;
        measureButton->setEnabled(true);
        stopButton->setEnabled(false);
    });
    statusLine->setText(QStringLiteral("Misura di %1 in corso...").arg(label));

    serieswin::SliderBoardAccess access([this] { return stopRequested_; });
    series::MeasurementSettings settings;
    // Seconds to milliseconds: the default 10 becomes 10000, and the largest entry, 600, becomes
    // 600000, well within 32 bits.
    settings.soakMs = static_cast<uint32_t>(soakSpin->value()) * 1000u;
    const series::Target target{icSpin->value(), vceSpin->value()};
    // The circuit is settled before the part is measured, and the same one is later saved with the
    // figures, so a part file names the values its figures were converted with.
    const series::PartCircuit circuit = series::partCircuit(access, storedCalibration());
    const series::PointResult result =
        series::measureAtTarget(access, circuit.circuit, target, settings);
    QString sweepWhy;
    // The tests run left to right, so the sweeps start only for a measured part, with the box
    // ticked and no stop asked for. A failed sweep does not undo the measurement: the part is
    // still saved, and the status line adds the reason.
    const bool swept = result.outcome == series::Outcome::Measured && sweepsCheck->isChecked() &&
                       !stopRequested_ && sweepAndKeepRecord(label, result, &sweepWhy);
    // Back to 0 for the next part, whatever happened.
    access.setDrives(0, 0);

    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    const bool measured = result.outcome == series::Outcome::Measured;
    const bool boardAtFault =
        result.outcome == series::Outcome::BoardLost || result.outcome == series::Outcome::Stopped;
    QString mark = measured ? QString() : kFailedMark + series::outcomeText(result.outcome);
    QString status;
    bool saved = false;
    if (boardAtFault) {
        // Not the part's failure: nothing is written for it, and the files already saved stay.
        status = QStringLiteral(
                     "%1: %2; nulla è stato salvato per questa parte, le parti già "
                     "salvate restano nella cartella.")
                     .arg(label, series::outcomeText(result.outcome));
    } else {
        const QString path = series::partFilePath(folder, label);
        QString reason;
        // Parts that failed on their own account, such as NoPart or NoGain, are saved too, so that
        // loadFolder can show them as failed later.
        saved = series::savePartFile(path, label, result, circuit, &reason);
        if (saved) {
            status =
                measured
                    ? QStringLiteral(
                          "%1: hFE %2, VBE %3 V, IB %4 µA a IC %5 mA, VCE %6 V "
                          "(interpolati tra i 4 punti vicini, %7); salvata in %8.")
                          .arg(label, figureText(result.hfe.value, 1),
                               figureText(result.vbeV.value, 4), figureText(result.ibUa.value, 3),
                               figureText(target.icMa, 2), figureText(target.vceV, 2),
                               series::circuitText(circuit), QDir::toNativeSeparators(path))
                    : QStringLiteral("%1: %2; salvata come non misurata.")
                          .arg(label, series::outcomeText(result.outcome));
            if (measured && sweepsCheck->isChecked() && !swept)
                status += QStringLiteral(" Analisi non registrate: %1.").arg(sweepWhy);
            // The label moves on only after a save. After a lost board, a stop or a failed save it
            // stays, and the same part can be tried again at once.
            labelEdit->setText(serieswin::nextLabel(label));
        } else {
            mark = kFailedMark + QStringLiteral("non salvata");
            status = QStringLiteral(
                         "%1 non salvata: %2. Le parti già salvate restano nella "
                         "cartella.")
                         .arg(label, reason);
        }
    }
    // A part measured again keeps its row while its file keeps its figures.
    if (saved || row < 0) showPart(row, label, result, time, mark);
    // With no earlier row showPart has just appended one at the end: in a table that now has 5
    // rows it is row 4.
    if (row < 0) row = table->rowCount() - 1;
    statusLine->setText(status);
    // The scope guard has not run yet, so measuring_ is still true here: a slot called directly
    // that starts the next part through measurePart would be turned away.
    emit partDone(row);
}
