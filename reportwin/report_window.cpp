/*
 * Shows one or two sweeps as plots, tables and a text summary, and exports them or copies their
 * model. Whatever is to be shown, be it the program's own record, an opened file or a comparison,
 * goes through display(), which replaces the shared state, fills the pages and starts the model
 * fit on a worker thread. fitFinished() puts the result into the sweeps shown, unless other data
 * took their place meanwhile, and fills the pages again. Copying and exporting first wait for that
 * model. A generation counter ties each fit to the data it was started for.
 */
#include "reportwin/report_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "platform/error_box.h"
#include "platform/open_dialog.h"
#include "platform/save_dialog.h"
#include "platform/text_file.h"
#include "report/analysis.h"
#include "report/input_file.h"
#include "report/output_file.h"
#include "report/plot_files.h"
#include "report/plots.h"
#include "report/report_document.h"
#include "report/report_text.h"
#include "report/results_table.h"
#include "report/short_names.h"
#include "report/sweep_file.h"
#include "reportwin/export_files.h"
#include "reportwin/table_titles.h"

namespace {

// Holds the hook that setFitGateForTests sets. startFit() copies it into the worker's task, so a
// change takes effect from the next fit started.
std::function<void()>& fitGate() {
    static std::function<void()> gate;
    return gate;
}

// Adding the button to the layout also gives it its parent once the layout belongs to a window, so
// Qt deletes it with the window.
QPushButton* button(const QString& caption, QLayout* into) {
    auto* b = new QPushButton(caption);
    into->addWidget(b);
    return b;
}

QString cellText(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return QStringLiteral("-");
    if (v.isBool()) return v.toBool() ? QStringLiteral("sì") : QStringLiteral("no");
    if (v.isDouble()) {
        // The user's decimal separator, as the rest of the window; the files keep '.'.
        return QString::number(v.toDouble(), 'g', 5)
            .replace(QLatin1Char('.'), QLocale().decimalPoint());
    }
    if (v.isArray()) {
        QStringList parts;
        for (const QJsonValue& e : v.toArray()) parts << cellText(e);
        return parts.join(QStringLiteral(", "));
    }
    return v.toString();
}

QFont fixedFont() {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

}  // namespace

// Builds the pages, connects the signals and ends with an empty display(). That call uses nearly
// every widget and the fit watcher, so it has to stay after all of them are created.
ReportWindow::ReportWindow(const TForm1* main, TForm2* results, QWidget* parent)
    : platform::Form(parent), main_(main), results_(results) {
    setWindowTitle(QStringLiteral("Analisi del transistor"));
    setFont(platform::windowFont());
    resize(900, 640);

    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    top->addLayout(bar);
    Apri1 = button(QStringLiteral("Apri..."), bar);
    Confronta1 = button(QStringLiteral("Confronta..."), bar);
    Esporta1 = button(QStringLiteral("Esporta..."), bar);
    CopiaModelloButton = button(QStringLiteral("Copia modello"), bar);
    Source = new QLabel;
    bar->addWidget(Source, 1);

    Pages = new QTabWidget;
    top->addWidget(Pages, 1);
    const bjtreport::PlotLayout layout = bjtreport::plotLayout();
    // The three views draw the same canvas and differ just in the region they show.
    FamilyView = new reportwin::PlotView(layout.familyRegion);
    InputView = new reportwin::PlotView(layout.inputRegion);
    GainView = new reportwin::PlotView(layout.recordRegion);
    Pages->addTab(FamilyView, QStringLiteral("Caratteristiche di uscita"));
    Pages->addTab(InputView, QStringLiteral("Caratteristica di ingresso"));
    Pages->addTab(GainView, QStringLiteral("hFE e Gummel"));

    auto* tables = new QWidget;
    auto* tablesLayout = new QVBoxLayout(tables);
    StepsTable = new QTableWidget;
    ModelTable = new QTableWidget;
    Warnings = new QPlainTextEdit;
    Warnings->setReadOnly(true);
    Warnings->setMaximumHeight(90);
    for (QTableWidget* t : {StepsTable, ModelTable}) {
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->verticalHeader()->setVisible(false);
        t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    }
    tablesLayout->addWidget(new QLabel(QStringLiteral("Per passo di base")));
    tablesLayout->addWidget(StepsTable, 3);
    tablesLayout->addWidget(new QLabel(QStringLiteral("Modello")));
    tablesLayout->addWidget(ModelTable, 2);
    tablesLayout->addWidget(new QLabel(QStringLiteral("Avvisi")));
    tablesLayout->addWidget(Warnings);
    Pages->addTab(tables, QStringLiteral("Tabella e modello"));

    Summary = new QPlainTextEdit;
    Summary->setReadOnly(true);
    Summary->setLineWrapMode(QPlainTextEdit::NoWrap);
    Summary->setFont(fixedFont());
    Pages->addTab(Summary, QStringLiteral("Riepilogo"));
    MatchingView = new reportwin::MatchingPage;
    Pages->addTab(MatchingView, QStringLiteral("Abbinamento"));

    ReadoutLabel = new QLabel(QStringLiteral(" "));
    top->addWidget(ReadoutLabel);
    for (reportwin::PlotView* v : {FamilyView, InputView, GainView})
        connect(v, &reportwin::PlotView::readoutChanged, ReadoutLabel, [this](const QString& text) {
            ReadoutLabel->setText(text.isEmpty() ? " " : text);
        });

    // The action carries the shortcut and the button triggers the action, so both ways run the
    // same code. display() enables and disables the two together.
    CopiaModello1 = new QAction(QStringLiteral("Copia modello"), this);
    CopiaModello1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    CopiaModello1->setShortcutContext(Qt::WindowShortcut);
    addAction(CopiaModello1);
    connect(CopiaModello1, &QAction::triggered, this,
            [this] { platform::guarded([this] { CopiaModelloClick(); }); });
    connect(CopiaModelloButton, &QPushButton::clicked, CopiaModello1, &QAction::trigger);
    connect(Apri1, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { ApriClick(); }); });
    connect(Confronta1, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { ConfrontaClick(); }); });
    connect(Esporta1, &QPushButton::clicked, this,
            [this] { platform::guarded([this] { EsportaClick(); }); });

    fitWatcher_ = new QFutureWatcher<std::vector<bjtreport::GummelPoonFit>>(this);
    // The watcher lives in the window's thread, so fitFinished() runs there, through the event
    // loop, and may touch the widgets.
    connect(fitWatcher_, &QFutureWatcherBase::finished, this,
            [this] { platform::guarded([this] { fitFinished(); }); });
    connect(results_->GraficiEModello1, &QAction::triggered, this,
            [this] { platform::guarded([this] { showMeasurements(); }); });
    connect(results_, &TForm2::measurementsCompleted, this,
            [this] { platform::guarded([this] { sweepCompleted(); }); });
    connect(results_, &TForm2::measurementsSaved, this,
            [this] { platform::guarded([this] { measurementsSaved(); }); });
    display({}, {}, false);
}

ReportWindow::~ReportWindow() {
    // The worker holds copies of its records alone; its result now goes to nobody, and a fit
    // takes a fraction of a second, so the program's end waits for it rather than cut it.
    fitWatcher_->disconnect(this);
    fitWatcher_->waitForFinished();
}

void ReportWindow::setFitGateForTests(std::function<void()> gate) { fitGate() = std::move(gate); }

QString ReportWindow::recordName() const { return results_->recordFileName(); }

bjtreport::Sweep ReportWindow::recordSweep() const {
    // The record's own text, read as bjt-report reads the saved file: the same figures.
    return bjtreport::readSweepData(
        main_->measurementRecord().text(QStringLiteral("bjt"), QDateTime::currentDateTimeUtc()),
        recordName());
}

void ReportWindow::showMeasurements() {
    displayRecord();
    Show();
}

// With an empty record the sweep list stays empty, and display() shows the hint to run a
// measurement.
void ReportWindow::displayRecord() {
    std::vector<bjtreport::Sweep> sweeps;
    if (!main_->measurementRecord().isEmpty()) sweeps.push_back(recordSweep());
    // Set before display(), which reads it to word the source label.
    recordFirst_ = true;
    display(std::move(sweeps), {recordName()}, true);
}

void ReportWindow::measurementsSaved() {
    // After a file was opened, the record is no longer the first sweep, and saving it must not
    // change what is shown.
    if (!recordFirst_ || sweeps_.empty() || main_->measurementRecord().isEmpty()) return;
    // The file just saved is the record as it stands now; a file compared with it stays.
    std::vector<bjtreport::Sweep> sweeps = sweeps_;
    std::vector<bool> toFit = toFit_;
    QStringList files = files_;
    // Just the first entry is renewed and marked for fitting. A second sweep keeps its own mark,
    // so a fit it still waits for is not lost.
    sweeps[0] = recordSweep();
    toFit[0] = true;
    files[0] = recordName();
    // fromRecord_ is passed on as it was: a comparison stays one, and the next completed
    // measurement does not replace it.
    display(std::move(sweeps), files, fromRecord_, std::move(toFit));
}

// The one place where the set of sweeps shown is replaced. `files` holds the path of each sweep,
// and `toFit` says which ones still need a model; left empty, it selects the sweeps that carry a
// whole record.
void ReportWindow::display(std::vector<bjtreport::Sweep> sweeps, const QStringList& files,
                           bool fromRecord, std::vector<bool> toFit) {
    sweeps_ = std::move(sweeps);
    if (toFit.empty())
        for (const bjtreport::Sweep& s : sweeps_) toFit.push_back(s.record.has_value());
    // From here toFit_ has one entry per sweep, which startFit() and fitFinished() rely on when
    // they index it.
    toFit.resize(sweeps_.size(), false);
    toFit_ = std::move(toFit);
    modelPending_ = std::find(toFit_.begin(), toFit_.end(), true) != toFit_.end();
    // Marks a fit still running as one for older data; fitFinished() compares the numbers and
    // drops its result.
    ++shownGeneration_;
    // Cut to the number of sweeps: displayRecord() passes a name even when the record is empty,
    // and that name goes here.
    files_ = files.mid(0, qsizetype(sweeps_.size()));
    modelNames_ = sweeps_.empty() ? QStringList() : bjtreport::modelNames(files_, QString());
    fromRecord_ = fromRecord;
    // The views keep a pointer to sweeps_, whose contents have just changed. They must be told
    // before the next paint, so that their panels and cached pictures match the new data.
    for (reportwin::PlotView* v : {FamilyView, InputView, GainView}) v->setSweeps(&sweeps_);
    bool record = false;
    for (const bjtreport::Sweep& s : sweeps_) record = record || s.record.has_value();
    // The hFE and Gummel curves come from whole records, so one sweep with a record is enough to
    // open the page.
    Pages->setTabEnabled(Pages->indexOf(GainView), record);
    Confronta1->setEnabled(!sweeps_.empty());
    Esporta1->setEnabled(!sweeps_.empty());
    CopiaModello1->setEnabled(!sweeps_.empty());
    CopiaModelloButton->setEnabled(!sweeps_.empty());
    if (sweeps_.empty()) {
        Source->setText(fromRecord ? QStringLiteral("Nessuna misura: eseguire \"Analisi 1\"")
                                   : QString());
    } else {
        QStringList shown;
        for (const bjtreport::Sweep& s : sweeps_) shown << s.fileName;
        Source->setText(
            (recordFirst_ ? QStringLiteral("Misure del programma: ") : QString()) +
            QDir::toNativeSeparators(bjtreport::shortNames(shown).join(QStringLiteral(" / "))));
    }
    // Filled at once, without the model if one is pending, so that the measured figures can be
    // read while the fit runs.
    fillTables();
    startFit();
}

// One fit runs at a time. If one is running, nothing starts here: fitFinished() calls again when
// it ends, so three changes during a fit cost one further fit, of the newest data.
void ReportWindow::startFit() {
    if (!modelPending_ || fitWatcher_->isRunning()) return;
    // Remembers which data this fit belongs to; display() may raise shownGeneration_ before it
    // ends.
    fittingGeneration_ = shownGeneration_;
    // The worker's own copies: what is shown may change while it fits.
    fitWatcher_->setFuture(QtConcurrent::run([sweeps = sweeps_, toFit = toFit_, gate = fitGate()] {
        if (gate) gate();
        // One result per sweep, with those not to be fitted left at their default, so that the
        // positions match sweeps_ when the results are taken.
        std::vector<bjtreport::GummelPoonFit> fits(sweeps.size());
        for (size_t k = 0; k < sweeps.size(); ++k)
            if (toFit[k]) fits[k] = bjtreport::fitSweepModel(sweeps[k]);
        return fits;
    }));
}

// Runs in the window's thread when the worker ends. For example, if the fit was started at
// generation 4 and generation 5 is shown now, its result is dropped and startFit() looks at the
// new data, doing nothing if they need no fit.
void ReportWindow::fitFinished() {
    if (fittingGeneration_ != shownGeneration_) {
        // Fitted for what was shown before: the newest data's fit follows instead.
        startFit();
        return;
    }
    std::vector<bjtreport::GummelPoonFit> fits;
    try {
        // An exception thrown in the worker comes out here, at result().
        fits = fitWatcher_->result();
    } catch (...) {
        // A fit that failed (out of memory) leaves its sweep without a model, as one that did
        // not converge: the window must not wait for it for ever.
    }
    // After a failure the list is empty; this gives each sweep a default fit, so the loop below
    // can index it.
    fits.resize(sweeps_.size());
    // Sweeps not marked keep the analysis they have, such as the first of a comparison whose model
    // was already fitted.
    for (size_t k = 0; k < sweeps_.size(); ++k)
        if (toFit_[k]) bjtreport::takeGummelPoon(sweeps_[k].analysis, fits[k]);
    std::fill(toFit_.begin(), toFit_.end(), false);
    // Cleared before fillTables(), which would otherwise leave the model out again, and before the
    // signal, which ends the wait in waitForModel().
    modelPending_ = false;
    // The views draw the model now; their cached pictures lack it.
    for (reportwin::PlotView* v : {FamilyView, InputView, GainView}) v->setSweeps(&sweeps_);
    fillTables();
    emit modelShown();
}

// Returns once no model is pending. The end of the fit arrives as an event in this same thread, so
// blocking would stop it from being handled; a nested event loop lets it through. Other events run
// too, so what is shown can change during the wait, and callers must look at sweeps_ after it, not
// before. The condition is tested again after each round, since newer data may be pending by then.
void ReportWindow::waitForModel() const {
    if (!modelPending_) return;
    QEventLoop loop;
    connect(this, &ReportWindow::modelShown, &loop, &QEventLoop::quit);
    while (modelPending_) loop.exec();
}

// Rebuilds the summary, both tables and the warnings from sweeps_. It runs twice for data with a
// fit: from display() with the model left out, then from fitFinished() with it.
void ReportWindow::fillTables() {
    StepsTable->clear();
    ModelTable->clear();
    StepsTable->setRowCount(0);
    ModelTable->setRowCount(0);
    Warnings->clear();
    Summary->clear();
    // Leaves after the clearing above, so an empty display shows no old figures; the code below
    // may then use sweeps_[0].
    if (sweeps_.empty()) return;
    // bjt-report's summary, its numbers in the user's decimal separator; without the model
    // it would name the table's, which the fit is about to replace.
    Summary->setPlainText(modelPending_
                              ? QStringLiteral("Adattamento del modello in corso...")
                              : bjtreport::reportSummary(sweeps_, modelNames_, QLocale()));

    // The tables are the JSON's: every figure bjt-report gives, under its key.
    const QJsonObject o =
        QJsonDocument::fromJson(bjtreport::reportJson(sweeps_, modelNames_)).object();
    const QJsonArray steps = o.value(QStringLiteral("steps")).toArray();
    QStringList columns;
    // The first step's keys decide the columns. A key that another step lacks gives an undefined
    // value there, which cellText() shows as a dash.
    if (!steps.isEmpty()) columns = steps.first().toObject().keys();
    // The step first, then the keys as the JSON orders them.
    columns.removeAll(QStringLiteral("step"));
    // Taken out and put back in front, so the step column is there even when the list of steps is
    // empty.
    columns.prepend(QStringLiteral("step"));
    StepsTable->setColumnCount(int(columns.size()));
    QStringList titles;
    for (const QString& key : columns) titles << reportwin::stepColumnTitle(key);
    StepsTable->setHorizontalHeaderLabels(titles);
    StepsTable->setRowCount(int(steps.size()));
    for (int r = 0; r < steps.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            StepsTable->setItem(
                r, c, new QTableWidgetItem(cellText(steps[r].toObject().value(columns[c]))));
    StepsTable->resizeColumnsToContents();

    const QJsonObject model =
        modelPending_ ? QJsonObject() : o.value(QStringLiteral("model")).toObject();
    // While the fit runs the model object is empty, so the table keeps its headers and has no
    // rows.
    ModelTable->setColumnCount(2);
    ModelTable->setHorizontalHeaderLabels({QStringLiteral("parametro"), QStringLiteral("valore")});
    ModelTable->horizontalHeader()->setStretchLastSection(true);
    ModelTable->setRowCount(int(model.size()));
    int row = 0;
    for (auto it = model.begin(); it != model.end(); ++it, ++row) {
        ModelTable->setItem(row, 0, new QTableWidgetItem(reportwin::modelRowTitle(it.key())));
        ModelTable->setItem(row, 1, new QTableWidgetItem(cellText(it.value())));
    }
    ModelTable->resizeColumnToContents(0);

    QStringList warnings;
    if (modelPending_) warnings << QStringLiteral("Adattamento del modello in corso...");
    // The fit's own first: a model not to be taken as a result.
    for (const QJsonValue& w : o.value(QStringLiteral("warnings")).toArray())
        warnings << QStringLiteral("Attenzione: ") + w.toString();
    // Without a record this is an empty object and the count below reads 0, so no warning appears.
    const QJsonObject record = o.value(QStringLiteral("record")).toObject();
    const int lost = record.value(QStringLiteral("readings_lost")).toInt();
    if (lost > 0)
        warnings << QStringLiteral("Letture senza risposta: %1, in %2 punti (escluse dalle medie)")
                        .arg(lost)
                        .arg(record.value(QStringLiteral("points_with_lost_readings")).toInt());
    // Summed over the steps: 2, 0 and 1 points left out are reported as 3. A step without the key
    // adds nothing.
    int leftOut = 0;
    for (const QJsonValue& st : steps)
        leftOut += st.toObject().value(QStringLiteral("flat_points_left_out")).toInt();
    if (leftOut > 0)
        warnings << QStringLiteral("Punti lontani dalla retta del proprio passo, esclusi: %1")
                        .arg(leftOut);
    // Asked just after the fit, since before it a missing parameter may still be on its way.
    if (!modelPending_ && !bjtreport::shownCard(sweeps_[0].analysis))
        warnings << QStringLiteral(
            "Il modello non è completo: un parametro non si ricava dai dati");
    // Cannot appear while the fit is pending, as the model object is empty then.
    if (model.contains(QStringLiteral("defaults")))
        warnings << QStringLiteral("Parametri ai valori predefiniti: ") +
                        bjtreport::heldDefaultsText(sweeps_[0]);
    Warnings->setPlainText(warnings.join(QLatin1Char('\n')));
}

// The SPICE text of the first sweep; a second one, there for comparison, is not used. The test for
// an empty display follows the wait because the wait handles events.
QString ReportWindow::modelLine() const {
    waitForModel();
    if (sweeps_.empty()) return QString();
    return bjtreport::sweepJson(sweeps_[0], modelNames_[0])
        .value(QStringLiteral("spice"))
        .toString();
}

void ReportWindow::CopiaModelloClick() {
    if (sweeps_.empty()) return;
    QApplication::clipboard()->setText(modelLine());
}

namespace {
// The file at `path`, read as bjt-report reads it; false with `error` set.
bool readSweepFile(const QString& path, bjtreport::Sweep* into, QString* error) {
    QByteArray bytes;
    // On failure the reader itself sets the error. A file that can be read but not understood
    // raises ParseError, whose message is passed on; the assignment is then not reached and `into`
    // stays as it was.
    if (!bjtreport::readInputFile(path, &bytes, error)) return false;
    try {
        *into = bjtreport::readSweepData(bytes, path);
    } catch (const bjtreport::ParseError& e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

platform::OpenDialogOptions openOptions(const QString& caption) {
    platform::OpenDialogOptions o;
    o.caption = caption;
    o.filter = QStringLiteral("Misure o risultati (*.csv *.txt);;Tutti i file (*)");
    return o;
}
}  // namespace

// Reads into a list of its own, so a file that cannot be read leaves the sweeps shown untouched.
bool ReportWindow::openFile(const QString& path, QString* error) {
    std::vector<bjtreport::Sweep> sweeps(1);
    if (!readSweepFile(path, &sweeps[0], error)) return false;
    // What is shown no longer starts with the program's record, so later saves and completed
    // measurements leave the file in place.
    recordFirst_ = false;
    display(std::move(sweeps), {path}, false);
    return true;
}

// Puts the file beside the first sweep shown and drops an earlier second: with A and B shown,
// comparing with C gives A and C. recordFirst_ is left alone, so a save still renews a record in
// first place, while the false passed to display() keeps a completed measurement from replacing
// the pair.
bool ReportWindow::compareWith(const QString& path, QString* error) {
    if (sweeps_.empty()) return false;
    bjtreport::Sweep second;
    if (!readSweepFile(path, &second, error)) return false;
    std::vector<bjtreport::Sweep> sweeps{sweeps_[0], second};
    // The first keeps its model, or has it fitted with the second's.
    display(std::move(sweeps), {files_.value(0), path}, false,
            {toFit_[0], second.record.has_value()});
    return true;
}

void ReportWindow::ApriClick() {
    const QString path = platform::promptOpenFileName(this, openOptions(QStringLiteral("Apri")));
    // An empty path means that the dialog was cancelled; nothing changes and no error is shown.
    if (path.isEmpty()) return;
    QString error;
    if (!openFile(path, &error)) platform::showErrorBox(error);
}

void ReportWindow::ConfrontaClick() {
    const QString path =
        platform::promptOpenFileName(this, openOptions(QStringLiteral("Confronta")));
    if (path.isEmpty()) return;
    QString error;
    if (!compareWith(path, &error)) platform::showErrorBox(error);
}

// Gives back the first of `paths` that is one of the files shown, in the spelling of `paths`, or
// an empty string. sameFile() decides instead of comparing the texts, and the second file of a
// comparison counts as well.
QString ReportWindow::shownFileAmong(const QStringList& paths) const {
    for (const QString& path : paths)
        for (const QString& shown : files_)
            if (reportwin::sameFile(path, shown)) return path;
    return QString();
}

// True when the export must not go ahead, with the reason in `error`. Beyond the plots' name
// itself, it checks every file name derived from it, so a table that would land on the shown
// measurements is caught too.
bool ReportWindow::exportRefused(const QString& plotPath, QString* error) const {
    if (!bjtreport::plotFormatKnown(plotPath) || bjtreport::isStandardOutput(plotPath)) {
        *error = QStringLiteral("%1: l'estensione dei grafici deve essere .svg, .png o .pdf")
                     .arg(plotPath);
        return true;
    }
    // The measurements shown are the one thing an export must never cost.
    const QString shown = shownFileAmong(reportwin::exportFiles(plotPath).all());
    if (shown.isEmpty()) return false;
    *error = QStringLiteral(
                 "%1: è il file delle misure mostrate e l'esportazione non lo sostituisce; "
                 "scegliere un altro nome")
                 .arg(QDir::toNativeSeparators(shown));
    return true;
}

// Writes the plots, the first sweep's table and the analysis of all the sweeps, with names derived
// from `plotPath`. The refusal is tested here as well as in EsportaClick(), so a direct call obeys
// the same rule.
bool ReportWindow::exportTo(const QString& plotPath, QString* error) const {
    waitForModel();
    if (sweeps_.empty() || exportRefused(plotPath, error)) return false;
    const reportwin::ExportFiles out = reportwin::exportFiles(plotPath);
    // The three files stand together: all are staged before any replaces its old one.
    bjtreport::OutputSet outputs;
    QByteArray plot;
    // Each step runs just if the one before succeeded, so commit() is reached with all three files
    // staged. The step that fails has set `error`, to which the outcome of the set is added.
    if (bjtreport::drawPlotFile(sweeps_, out.plots, &plot, error) &&
        outputs.add(out.plots, plot, error) &&
        outputs.add(out.table, bjtreport::csvTable(sweeps_[0].table), error) &&
        outputs.add(out.analysis, bjtreport::reportJson(sweeps_, modelNames_), error) &&
        outputs.commit(error))
        return true;
    *error += QStringLiteral("; ") + outputs.outcome();
    return false;
}

// Asks once for all the files that exist already, and agrees without asking when there are none.
// The folder named in the question is that of the first path, so the paths are expected to share
// it. The default button is No, so Enter alone replaces nothing.
bool ReportWindow::mayReplace(const QStringList& paths) {
    QStringList existing;
    for (const QString& path : paths)
        if (QFileInfo::exists(path)) existing << QFileInfo(path).fileName();
    if (existing.isEmpty()) return true;
    const QString folder = QDir::toNativeSeparators(QFileInfo(paths.first()).absolutePath());
    const QString text = QStringLiteral("%1 in %2:\n\n%3\n\n%4")
                             .arg(existing.size() == 1 ? QStringLiteral("Questo file esiste già")
                                                       : QStringLiteral("Questi file esistono già"),
                                  folder, existing.join(QLatin1Char('\n')),
                                  existing.size() == 1 ? QStringLiteral("Sostituirlo?")
                                                       : QStringLiteral("Sostituirli?"));
    // Qt's own buttons, so that they speak the user's language.
    return QMessageBox::question(this, QStringLiteral("Esporta"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Asks for the name, then refuses, then asks about replacing, then writes. The order matters: each
// step can end the export before anything on disk has changed.
void ReportWindow::EsportaClick() {
    if (sweeps_.empty()) return;
    platform::SaveDialogOptions options;
    options.caption = QStringLiteral("Esporta");
    // The first proposal comes from the first sweep's name: "misura.csv" gives "misura.png". Later
    // ones repeat the last name chosen.
    options.fileName = lastExport_.isEmpty() ? QFileInfo(sweeps_[0].fileName).completeBaseName() +
                                                   QStringLiteral(".png")
                                             : lastExport_;
    options.filter = QStringLiteral("Immagine PNG (*.png);;SVG (*.svg);;PDF (*.pdf)");
    options.defaultSuffix = QStringLiteral("png");
    // One question below names every file that would be replaced, the plots' own included.
    options.confirmOverwrite = false;
    const QString path = platform::promptSaveFileName(this, options);
    if (path.isEmpty()) return;
    // Kept before the checks, so a name that is refused or fails is proposed again and can be
    // corrected.
    lastExport_ = path;
    QString error;
    // Refused before anything is asked: the file shown is never offered for replacing.
    if (exportRefused(path, &error)) {
        platform::showErrorBox(error);
        return;
    }
    if (!mayReplace(reportwin::exportFiles(path).all())) return;
    if (!exportTo(path, &error)) platform::showErrorBox(error);
}

// Renews the display just when the window is open on the record alone. An opened file or a
// comparison has fromRecord_ false and stays, and a hidden window reads the record when
// showMeasurements() opens it.
void ReportWindow::sweepCompleted() {
    if (isVisible() && fromRecord_) displayRecord();
}
