#pragma once
// The report window "Analisi del transistor": the analysis of the last sweeps in the program's
// measurement record, or of a saved record or results text, as bjt-report makes it: the plots
// at the window's size with a readout under the pointer, the per-step table, the model and the
// report's warnings; the model's line to the clipboard, a second file compared, the plots, the
// table's CSV and the JSON exported. Opened from the results window's memo menu
// ("Grafici e modello..."); closing it only hides it. A sweep that completes while it shows the
// record refreshes it; a "Salva misure..." names the record after the file saved, alone or
// compared. A record's data shows at once, its Gummel-Poon model when a worker thread has
// fitted it. A page of its own ("Abbinamento", matching_page.h) groups a series' folder.

#include <QAction>
#include <QFutureWatcher>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "platform/form.h"
#include "report/sweep.h"
#include "reportwin/matching_page.h"
#include "reportwin/plot_view.h"

class TForm1;
class TForm2;

class ReportWindow : public platform::Form {
    Q_OBJECT
public:
    // Takes its record from `main` and its menu entry from `results`, both of which must
    // outlive it.
    ReportWindow(const TForm1* main, TForm2* results, QWidget* parent = nullptr);
    ~ReportWindow() override;

    // "Grafici e modello...": shows the analysis of the program's record, fresh.
    void showMeasurements();
    // "Apri...": asks for a file and shows its analysis; a file that is not a record or a
    // results text leaves the window as it was, with the reason in the error box.
    void ApriClick();
    // "Confronta...": asks for a second file and overlays it on what is shown.
    void ConfrontaClick();
    // "Esporta...": asks for the plots' file (.png, .svg or .pdf) and writes beside it the
    // results table and the analysis as bjt-report writes them, named as export_files.h says.
    // Files that exist already are replaced only once the user has said so, in one question
    // naming them all; a name that would replace the file shown is refused in the error box.
    void EsportaClick();
    // "Copia modello": the `.model` line of the (first) sweep shown to the clipboard, once its
    // model is in.
    void CopiaModelloClick();

    // Shows `path` (read as bjt-report reads it) instead of what was shown; false, with the
    // reason in `error`, when it is not a record or a results text.
    bool openFile(const QString& path, QString* error);
    // Overlays `path` as the second sweep; false, with the reason in `error`, as openFile.
    bool compareWith(const QString& path, QString* error);
    // Writes the plots to `plotPath` and the table's CSV and the JSON beside it, all three or
    // none, replacing what is there without asking; false with `error` set (the file, why, and
    // which of the three were written), with nothing written when one of the three would be a
    // file shown (the record or a results text). Waits for the model being fitted, the window
    // answering meanwhile.
    bool exportTo(const QString& plotPath, QString* error) const;

    // The sweeps shown (none, one, or two compared) and their model names.
    const std::vector<bjtreport::Sweep>& sweeps() const { return sweeps_; }
    const QStringList& modelNames() const { return modelNames_; }
    // The first sweep's `.model` line, waiting as exportTo for its model.
    QString modelLine() const;
    // True while the models of the sweeps shown are being fitted (their data shown already).
    bool modelPending() const { return modelPending_; }
    // Runs `gate` on the worker before each fit, so that a test can hold a fit where it runs;
    // empty to run them straight.
    static void setFitGateForTests(std::function<void()> gate);

signals:
    // The models of the sweeps shown are in, and the window shows them.
    void modelShown();

public:
    QAction* CopiaModello1;  // Ctrl+Shift+C
    QPushButton *Apri1, *Confronta1, *Esporta1, *CopiaModelloButton;
    QTabWidget* Pages;
    reportwin::PlotView *FamilyView, *InputView, *GainView;
    QTableWidget *StepsTable, *ModelTable;
    QPlainTextEdit *Warnings, *Summary;
    reportwin::MatchingPage* MatchingView;  // "Abbinamento": a series' folder grouped
    QLabel *Source, *ReadoutLabel;

private:
    // A sweep's end refreshes the window where it stands: the user's window keeps the focus.
    void sweepCompleted();
    // Shows the program's record, where the window stands.
    void displayRecord();
    // "Salva misure..." named the record anew: what shows it takes the new name.
    void measurementsSaved();
    // The program's record read as bjt-report reads its saved file, under its save name.
    bjtreport::Sweep recordSweep() const;
    // Shows `sweeps` named after `files`; the program's record when `fromRecord`.
    // `toFit`: per sweep, whether its model is still to be fitted (all of a record's read by
    // readSweepData, when empty).
    void display(std::vector<bjtreport::Sweep> sweeps, const QStringList& files, bool fromRecord,
                 std::vector<bool> toFit = {});
    // Starts the fit of what is shown unless one runs; a fit running for what was shown before
    // is left to end and its result dropped, this one following it.
    void startFit();
    // The worker's models: shown when they are for what is shown, else dropped for the next.
    void fitFinished();
    // Returns once no fit is pending, running the event loop meanwhile.
    void waitForModel() const;
    void fillTables();
    QString recordName() const;
    // True, with `error` set, when no export may go to `plotPath`: not a plots' file, or one
    // of its files is a file shown.
    bool exportRefused(const QString& plotPath, QString* error) const;
    // The first of `paths` that is one of the files shown; empty when none is.
    QString shownFileAmong(const QStringList& paths) const;
    // True when none of `paths` exists, or the user agreed to replace those that do.
    bool mayReplace(const QStringList& paths);

    const TForm1* main_;
    TForm2* results_;
    std::vector<bjtreport::Sweep> sweeps_;
    QStringList files_;  // the files (or the record's save name) the model names come from
    QStringList modelNames_;
    bool fromRecord_ = false;   // shows the program's record, which a sweep's end refreshes
    bool recordFirst_ = false;  // the first sweep shown is the program's record, alone or compared
    QString lastExport_;
    std::vector<bool> toFit_;  // per sweep shown: its model is not in yet
    bool modelPending_ = false;
    quint64 shownGeneration_ = 0;    // counts the displays: a model is for one of them
    quint64 fittingGeneration_ = 0;  // the display the running fit is for
    QFutureWatcher<std::vector<bjtreport::GummelPoonFit>>* fitWatcher_;
};
