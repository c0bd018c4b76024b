/*
 * Groups the parts of a folder on a worker thread, then shows and exports the result. A request
 * goes from the fields through fieldsCommand to group, which starts a run or, while one is under
 * way, cancels it and leaves the request in next_ for workFinished to start. The worker has its
 * own copies and shares only the cancel flag; the widgets, next_ and shown_ are used on the GUI
 * thread alone. Exports write shown_, the grouping on display, so fields edited since do not alter
 * them.
 */
#include "reportwin/matching_page.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "matching/curve_distance.h"
#include "matching/grouping_csv.h"
#include "matching/records/record_part.h"
#include "matching/sheet/sheet_file.h"
#include "platform/error_box.h"
#include "platform/save_dialog.h"
#include "report/input_file.h"
#include "report/output_file.h"

namespace reportwin {

namespace {

// One gate for the whole process. startNext copies it into the worker, so setting it affects the
// runs started afterwards, not one under way.
std::function<void()>& workGate() {
    static std::function<void()> gate;
    return gate;
}

// When set, the hook's answer stands in for the folder dialog in SfogliaClick.
std::function<QString()>& folderDialogHook() {
    static std::function<QString()> hook;
    return hook;
}

// The user's decimal separator, never a group separator: a figure reads as one number.
QLocale screenLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The summary's figures: as many decimals as bjt-report --match prints, the user's separator.
QString fixed(double value, int decimals) { return screenLocale().toString(value, 'f', decimals); }
// Six significant digits without trailing zeros: 2.000 shows as 2.
QString plain(double value) { return screenLocale().toString(value, 'g', 6); }

QDoubleSpinBox* spinBox(double minimum, double maximum, double value, int decimals,
                        const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    // Decimals come first, because the box rounds its range and value to the decimals it has: at
    // the default two, a minimum of 0.001 would become 0.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QTableWidget* table(const QStringList& titles) {
    auto* t = new QTableWidget(0, int(titles.size()));
    t->setHorizontalHeaderLabels(titles);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Group sizes in the order of the list: 0 is "N", the spin box's.
constexpr int kSizes[] = {2, 3, 4, 0};

}  // namespace

// The widgets are created without a parent; the layouts under `top` hand them to the page, which
// then owns and deletes them.
MatchingPage::MatchingPage(QWidget* parent) : QWidget(parent) {
    Cartella = new QLineEdit;
    Sfoglia = new QPushButton(QStringLiteral("Sfoglia..."));
    Dimensione = new QComboBox;
    // The items must follow the order of kSizes, since fieldsCommand and the change handler look
    // the size up by the list's index.
    for (const int size : kSizes)
        Dimensione->addItem(size ? matching::groupSizeName(size) : QStringLiteral("gruppi di N"));
    DimensioneN = new QSpinBox;
    DimensioneN->setRange(2, 99);
    DimensioneN->setValue(6);
    // The list opens on its first entry, groups of 2, and its change signal is connected only
    // after the items are in, so the starting state is set here.
    DimensioneN->setEnabled(false);
    Dvbe = spinBox(0.001, 1000, 2, 3, QStringLiteral(" mV"));
    Dhfe = spinBox(0.01, 1000, 5, 2, QStringLiteral(" %"));
    // At 0 the field is empty: the point of the series' first part file.
    Ic = spinBox(0, 100, 0, 3, QStringLiteral(" mA"));
    Vce = spinBox(0, 100, 0, 3, QStringLiteral(" V"));
    // A spin box shows its special text at its minimum, so this relies on the ranges starting at
    // 0, the value fieldsCommand takes as not given.
    for (QDoubleSpinBox* b : {Ic, Vce}) b->setSpecialValueText(QStringLiteral("della serie"));
    Abbina = new QPushButton(QStringLiteral("Abbina"));
    EsportaCsv = new QPushButton(QStringLiteral("Esporta CSV..."));
    EsportaFoglio = new QPushButton(QStringLiteral("Esporta foglio..."));
    EsportaCsv->setEnabled(false);
    EsportaFoglio->setEnabled(false);
    Stato = new QLabel(QStringLiteral("Scegliere la cartella di una serie"));
    Stato->setWordWrap(true);
    Gruppi = table({QStringLiteral("Gruppo"), QStringLiteral("Parti"), QStringLiteral("ΔVBE (mV)"),
                    QStringLiteral("ΔhFE (%)"), QStringLiteral("Distanza delle curve")});
    Avanzano = new QLabel;
    Avanzano->setWordWrap(true);
    Scartati = table({QStringLiteral("File scartato"), QStringLiteral("Motivo")});

    auto* top = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Cartella")));
    folderRow->addWidget(Cartella, 1);
    folderRow->addWidget(Sfoglia);
    top->addLayout(folderRow);
    auto* options = new QHBoxLayout;
    const auto field = [options](const QString& caption, QWidget* w) {
        options->addWidget(new QLabel(caption));
        options->addWidget(w);
    };
    field(QStringLiteral("Gruppi"), Dimensione);
    options->addWidget(DimensioneN);
    field(QStringLiteral("ΔVBE"), Dvbe);
    field(QStringLiteral("ΔhFE"), Dhfe);
    field(QStringLiteral("IC"), Ic);
    field(QStringLiteral("VCE"), Vce);
    options->addStretch(1);
    top->addLayout(options);
    auto* actions = new QHBoxLayout;
    actions->addWidget(Abbina);
    actions->addWidget(EsportaCsv);
    actions->addWidget(EsportaFoglio);
    actions->addWidget(Stato, 1);
    top->addLayout(actions);
    top->addWidget(Gruppi, 3);
    top->addWidget(Avanzano);
    top->addWidget(Scartati, 1);

    // The index is -1 when nothing is selected, so it is checked before it reaches kSizes.
    connect(Dimensione, &QComboBox::currentIndexChanged, DimensioneN,
            [this](int index) { DimensioneN->setEnabled(index >= 0 && kSizes[index] == 0); });
    connect(Abbina, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { AbbinaClick(); }); });
    connect(Cartella, &QLineEdit::returnPressed, this,
            [this] { platform::guarded([this] { AbbinaClick(); }); });
    connect(Sfoglia, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { SfogliaClick(); }); });
    connect(EsportaCsv, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { EsportaCsvClick(); }); });
    connect(EsportaFoglio, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { EsportaFoglioClick(); }); });
    watcher_ = new QFutureWatcher<MatchOutcome>(this);
    // The watcher lives on the GUI thread and delivers the signal there, which is what lets
    // workFinished touch the widgets.
    connect(watcher_, &QFutureWatcherBase::finished, this,
            [this] { platform::guarded([this] { workFinished(); }); });
}

MatchingPage::~MatchingPage() {
    // The worker reads files the page no longer wants: the rest are skipped, the one in hand
    // (a record's fit at most) is waited for rather than left running on a page of nobody.
    watcher_->disconnect(this);
    // The flag is null until the first run. The watcher is disconnected beforehand so that no
    // finished signal calls workFinished on a page being destroyed.
    if (cancel_) *cancel_ = true;
    watcher_->waitForFinished();
}

void MatchingPage::setWorkGateForTests(std::function<void()> gate) { workGate() = std::move(gate); }

void MatchingPage::setFolderDialogHookForTests(std::function<QString()> hook) {
    folderDialogHook() = std::move(hook);
}

// Fills a local command and hands it over only once the checks have passed: on false *command is
// untouched and *error holds the text for the status line.
bool MatchingPage::fieldsCommand(matching::MatchCommand* command, QString* error) const {
    matching::MatchCommand c;
    c.folder = Cartella->text().trimmed();
    if (c.folder.isEmpty()) {
        *error = QStringLiteral("Scegliere la cartella della serie");
        return false;
    }
    // With nothing selected the index -1 becomes 0, groups of 2. A size of 0 takes the number from
    // the spin box: "gruppi di N" with 6 there gives 6.
    const int size = kSizes[std::max(0, Dimensione->currentIndex())];
    c.tolerances.groupSize = size ? size : DimensioneN->value();
    c.tolerances.dvbeMv = Dvbe->value();
    c.tolerances.dhfePct = Dhfe->value();
    // Zero is the empty field: 5 mA with 0 V is refused, while 0 and 0 leave the command's
    // operating point unset here.
    const bool ic = Ic->value() > 0, vce = Vce->value() > 0;
    if (ic != vce) {
        *error = QStringLiteral(
            "IC e VCE vanno dati insieme (un punto di lavoro è l'uno e l'altro), o nessuno dei "
            "due per il punto della serie");
        return false;
    }
    if (ic) {
        c.icMa = Ic->value();
        c.vceV = Vce->value();
    }
    c.json = true;
    *command = c;
    return true;
}

void MatchingPage::AbbinaClick() {
    matching::MatchCommand command;
    QString error;
    if (!fieldsCommand(&command, &error)) {
        Stato->setText(error);
        return;
    }
    group(command);
}

void MatchingPage::SfogliaClick() {
    const QString folder =
        folderDialogHook()
            ? folderDialogHook()()
            : QFileDialog::getExistingDirectory(this, QStringLiteral("Cartella"), Cartella->text());
    // Without a folder, the field and the grouping on display stay as they are.
    if (folder.isEmpty()) return;
    Cartella->setText(QDir::toNativeSeparators(folder));
    AbbinaClick();
}

// At most one request waits: of three made during a run, each replaces the one before in next_ and
// only the last is started. busy_ stays true until a run ends with none waiting.
void MatchingPage::group(const matching::MatchCommand& command) {
    next_ = command;
    busy_ = true;
    Stato->setText(QStringLiteral("Abbinamento in corso..."));
    if (watcher_->isRunning()) {
        // What it finds is no longer asked for: the files it has not read are skipped.
        if (cancel_) *cancel_ = true;
        return;
    }
    startNext();
}

// Needs a request in next_ and no run under way. next_ is emptied here, so that a value found
// there by workFinished is a request that came in during the run.
void MatchingPage::startNext() {
    const matching::MatchCommand command = *next_;
    next_.reset();
    // Each run gets a flag of its own instead of the old one reset, so a cancel meant for one run
    // cannot stop the next. Shared ownership keeps the flag alive for the worker after cancel_ is
    // replaced.
    cancel_ = std::make_shared<std::atomic_bool>(false);
    // The readers bjt-report --match reads through, each file skipped once cut short.
    const matching::ReadFile read = [cancel = cancel_](const QString& path, QByteArray* bytes,
                                                       QString* error) {
        // A skipped file counts as a failed read, so a cut-short run can still return a report.
        // workFinished drops it, since group sets next_ before it cancels.
        if (*cancel) {
            *error = path + QStringLiteral(": not read");
            return false;
        }
        return bjtreport::readInputFile(path, bytes, error);
    };
    // Everything is captured by value, as the page may change its members while the worker runs.
    watcher_->setFuture(QtConcurrent::run([command, read, gate = workGate()] {
        // Runs on the worker thread before any file is read, so a gate that blocks holds the run
        // there while the page takes further requests.
        if (gate) gate();
        MatchOutcome outcome;
        outcome.listed = matching::buildMatchReport(command, read, matching::recordPartAt,
                                                    &outcome.report, &outcome.error);
        return outcome;
    }));
}

// Ends each run. With a request waiting, the finished result is dropped unseen, busy_ stays set
// and groupingShown is not emitted, so listeners hear only of the last grouping in a burst.
void MatchingPage::workFinished() {
    if (next_) {
        // Cut short for a newer grouping, which runs now.
        startNext();
        return;
    }
    MatchOutcome outcome;
    try {
        // An exception thrown in the worker comes out of result() on this thread. Caught here, it
        // becomes the outcome's error text and the page still leaves its busy state.
        outcome = watcher_->result();
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("errore imprevisto");
    }
    busy_ = false;
    showOutcome(outcome);
    emit groupingShown();
}

// The old rows go first, so a failure leaves nothing of an earlier grouping. shown_ and the export
// buttons change together: a listed folder sets both, an unreadable one clears both.
void MatchingPage::showOutcome(const MatchOutcome& outcome) {
    Gruppi->setRowCount(0);
    Scartati->setRowCount(0);
    Avanzano->clear();
    if (!outcome.listed) {
        shown_.reset();
        Stato->setText(QStringLiteral("Cartella non leggibile: ") + outcome.error);
        EsportaCsv->setEnabled(false);
        EsportaFoglio->setEnabled(false);
        return;
    }
    // Copied because the exports need the report after `outcome` is gone; r and t refer to this
    // copy.
    shown_ = outcome.report;
    const matching::MatchReport& r = *shown_;
    const matching::Tolerances& t = r.tolerances;
    QString status =
        QStringLiteral("IC %1 mA, VCE %2 V: %3 entro %4 mV e %5 %: %6 gruppi tra %7 parti")
            .arg(plain(r.icMa), plain(r.vceV), matching::groupSizeName(t.groupSize),
                 plain(t.dvbeMv), plain(t.dhfePct))
            .arg(r.grouping.groups.size())
            .arg(r.parts.size());
    // With no parts the counts are replaced by a plain message; the note on an inexact search is
    // added to them instead.
    if (r.parts.empty()) {
        status = QStringLiteral("Nessuna parte nella cartella: né file di parti né registrazioni");
    } else if (!r.grouping.exact) {
        status += QStringLiteral(" (serie grande: ricerca a finestra, non dimostrata ottima)");
    }
    Stato->setText(status);

    Gruppi->setRowCount(int(r.grouping.groups.size()));
    for (int g = 0; g < int(r.grouping.groups.size()); ++g) {
        const matching::Group& group = r.grouping.groups[size_t(g)];
        QStringList labels;
        // Members are indices into r.parts, not labels, as are d.a and d.b below and the left-over
        // list, so the parts must keep the order they were grouped in.
        for (const int m : group.members) labels << r.parts[size_t(m)].label;
        QStringList curves;
        for (const matching::PairDistance& d :
             matching::groupCurveDistances(r.parts, group.members)) {
            curves << QStringLiteral(
                          "%1-%2: scarto RMS %3 mA, tolto lo scarto medio %4 mA (%5 "
                          "punti)")
                          .arg(r.parts[size_t(d.a)].label, r.parts[size_t(d.b)].label,
                               fixed(d.distance.rmsMa, 4), fixed(d.distance.rmsOffsetRemovedMa, 4))
                          .arg(d.distance.points);
        }
        // The cells follow the column titles given to Gruppi in the constructor; groups are
        // numbered from 1.
        const QStringList cells{QString::number(g + 1), labels.join(QLatin1Char(' ')),
                                fixed(group.dvbeMv, 3), fixed(group.dhfePct, 2),
                                curves.join(QLatin1Char('\n'))};
        for (int c = 0; c < int(cells.size()); ++c)
            Gruppi->setItem(g, c, new QTableWidgetItem(cells[c]));
    }
    // Sizing waits until the cells are filled, because a row grows with the lines in its last
    // cell, one for each pair compared.
    Gruppi->resizeColumnsToContents();
    Gruppi->resizeRowsToContents();

    QStringList left;
    for (const int m : r.grouping.leftOver) left << r.parts[size_t(m)].label;
    Avanzano->setText(
        QStringLiteral("Avanzano (%1): %2")
            .arg(left.size())
            .arg(left.isEmpty() ? QStringLiteral("nessuna") : left.join(QLatin1Char(' '))));
    Scartati->setRowCount(int(r.refused.size()));
    for (int k = 0; k < int(r.refused.size()); ++k) {
        Scartati->setItem(k, 0, new QTableWidgetItem(r.refused[size_t(k)].file));
        Scartati->setItem(k, 1, new QTableWidgetItem(r.refused[size_t(k)].why));
    }
    // Only the file column is fitted; the last one stretches over the remaining width.
    Scartati->resizeColumnToContents(0);
    EsportaCsv->setEnabled(true);
    EsportaFoglio->setEnabled(true);
}

bool MatchingPage::exportCsv(const QString& path, QString* error) const {
    // Nothing is held before the first grouping, nor after a folder that could not be listed.
    if (!shown_) {
        *error = QStringLiteral("nessun abbinamento da esportare");
        return false;
    }
    return bjtreport::writeOutput(path, matching::groupsCsv(shown_->parts, shown_->grouping),
                                  error);
}

bool MatchingPage::exportSheet(const QString& path, QString* error) const {
    if (!shown_) {
        *error = QStringLiteral("nessun abbinamento da esportare");
        return false;
    }
    QByteArray bytes;
    // The order matters: writeOutput runs only once drawSheetFile has succeeded and supplied the
    // bytes.
    return matching::drawSheetFile(*shown_, path, &bytes, error) &&
           bjtreport::writeOutput(path, bytes, error);
}

void MatchingPage::EsportaCsvClick() {
    if (!shown_) return;
    platform::SaveDialogOptions options;
    options.caption = QStringLiteral("Esporta CSV");
    options.fileName = QStringLiteral("abbinamento.csv");
    options.filter = QStringLiteral("CSV (*.csv)");
    options.defaultSuffix = QStringLiteral("csv");
    const QString path = platform::promptSaveFileName(this, options);
    QString error;
    // An empty path ends without a message. A failed export opens a box, whereas a grouping's
    // errors go to the status line.
    if (!path.isEmpty() && !exportCsv(path, &error)) platform::showErrorBox(error);
}

// The sheet is drawn and written on the GUI thread, unlike the grouping, so the page does not
// respond until it is done.
void MatchingPage::EsportaFoglioClick() {
    if (!shown_) return;
    platform::SaveDialogOptions options;
    options.caption = QStringLiteral("Esporta foglio");
    options.fileName = QStringLiteral("abbinamento.png");
    options.filter = QStringLiteral("Immagine PNG (*.png);;PDF (*.pdf)");
    options.defaultSuffix = QStringLiteral("png");
    const QString path = platform::promptSaveFileName(this, options);
    QString error;
    if (!path.isEmpty() && !exportSheet(path, &error)) platform::showErrorBox(error);
}

}  // namespace reportwin
