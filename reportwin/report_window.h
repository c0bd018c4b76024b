#pragma once
// The report window "Analisi del transistor": the analysis of the last sweeps in the program's
// measurement record, or of a saved record or results text, as bjt-report makes it: the plots
// at the window's size with a readout under the pointer, the per-step table, the model and the
// report's warnings; the model's line to the clipboard, a second file compared, the plots, the
// table's CSV and the JSON exported. Opened from the results window's memo menu
// ("Grafici e modello..."); closing it only hides it. A sweep that completes while it shows the
// record refreshes it; a "Salva misure..." names the record after the file saved, alone or
// compared.

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <vector>

#include "platform/form.h"
#include "report/sweep.h"
#include "reportwin/plot_view.h"

class TForm1;
class TForm2;

class ReportWindow : public platform::Form {
    Q_OBJECT
public:
    // Takes its record from `main` and its menu entry from `results`, both of which must
    // outlive it.
    ReportWindow(const TForm1* main, TForm2* results, QWidget* parent = nullptr);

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
    // "Copia modello": the `.model` line of the (first) sweep shown to the clipboard.
    void CopiaModelloClick();

    // Shows `path` (read as bjt-report reads it) instead of what was shown; false, with the
    // reason in `error`, when it is not a record or a results text.
    bool openFile(const QString& path, QString* error);
    // Overlays `path` as the second sweep; false, with the reason in `error`, as openFile.
    bool compareWith(const QString& path, QString* error);
    // Writes the plots to `plotPath` and the table's CSV and the JSON beside it, all three or
    // none, replacing what is there without asking; false with `error` set (the file, why, and
    // which of the three were written), with nothing written when one of the three would be a
    // file shown (the record or a results text).
    bool exportTo(const QString& plotPath, QString* error) const;

    // The sweeps shown (none, one, or two compared) and their model names.
    const std::vector<bjtreport::Sweep>& sweeps() const { return sweeps_; }
    const QStringList& modelNames() const { return modelNames_; }
    QString modelLine() const;

    QAction* CopiaModello1;  // Ctrl+Shift+C
    QPushButton *Apri1, *Confronta1, *Esporta1, *CopiaModelloButton;
    QTabWidget* Pages;
    reportwin::PlotView *FamilyView, *InputView, *GainView;
    QTableWidget *StepsTable, *ModelTable;
    QPlainTextEdit *Warnings, *Summary;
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
    void display(std::vector<bjtreport::Sweep> sweeps, const QStringList& files, bool fromRecord);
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
};
