#pragma once
// The results window: one memo, shown by "Tabella", filled by "Analisi 1". The memo's own
// context menu and Ctrl+S save its text to a file the user picks ("Salva con nome..."); beside
// it, Ctrl+Shift+S saves every reading of the sweeps ("Salva misure...").
//
// The window and its actions are made at start; the memo when the window is first shown, or
// by makeWindow(), with the text the program gave it by then.

#include <QAction>
#include <optional>

#include "analyser/measurement_record.h"
#include "platform/form.h"
#include "ui_form2.h"

class TForm2 : public platform::Form, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // Makes the memo once; Memo1 is null until then. Showing the window makes it first.
    void makeWindow();
    bool windowMade() const { return windowMade_; }
    void setVisible(bool visible) override;

    // "Salva con nome...": asks for a file and writes the memo's text to it, exactly as the
    // memo shows it, one line per line; the memo is left as it is. Cancelling the dialog
    // writes nothing. A file that cannot be written raises EFCreateError with its path and
    // the reason (the old file, if any, stays whole).
    void SalvaConNome1Click(QObject* sender);

    QAction* SalvaConNome1;  // in the memo's context menu, shortcut Ctrl+S

    // "Salva misure...": asks for a file and writes the measurement record to it, replaced
    // atomically. Cancelling writes nothing; a file that cannot be written raises
    // EFCreateError with its path and the reason, the memo and the record untouched.
    void SalvaMisure1Click(QObject* sender);

    // Beside "Salva con nome...", shortcut Ctrl+Shift+S. Disabled until a sweep has started:
    // before that there is nothing to save.
    QAction* SalvaMisure1;
    // A sweep has started keeping its readings in `record`, which "Salva misure..." saves
    // from now on; it must outlive this window's use of it (the main window's, for the
    // program's life).
    void measurementsRecorded(const analyser::MeasurementRecord& record) {
        record_ = &record;
        SalvaMisure1->setEnabled(true);
    }

    // "Grafici e modello...", before the save actions, shortcut Ctrl+G: opens the report
    // window, which connects itself to it.
    QAction* GraficiEModello1;
    // The file "Salva misure..." suggests: the record's name until it is saved.
    QString recordFileName() const;
    // A sweep ran to its end and its readings are in the record.
    void sweepCompleted() { emit measurementsCompleted(); }

    // The program's own text: the memo shows `lines`, one a line, instead of what it showed.
    // The user's undo (Ctrl+Z, the menu's "Undo") takes back neither this text nor the
    // replacing; what the user types afterwards stays undoable as ever.
    void showProgramText(const QStringList& lines);

signals:
    void measurementsCompleted();
    // "Salva misure..." wrote the record to recordFileName(), which names it from now on.
    void measurementsSaved();

private:
    void showMemoMenu(const QPoint& at);
    void fillMemo(const QStringList& lines);
    bool windowMade_ = false;
    // What showProgramText() gave before the memo was made, if anything.
    std::optional<QStringList> programText_;
    QString lastSaved_;  // the dialog suggests the file saved last
    QString lastSavedRecord_;
    const analyser::MeasurementRecord* record_ = nullptr;
};

extern TForm2* Form2;
