#pragma once
// The report window's page "Abbinamento": a series' folder grouped into matched pairs, quads or
// groups of N as bjt-report --match groups it, with the same figures: each group with its
// parts, ΔVBE, ΔhFE and the curve distances of members read from whole records, the parts left
// over and the files refused with why; the groups' CSV and the sheet saved from it. The folder is
// read, its records fitted and its parts grouped on a worker thread, the window answering
// meanwhile; a new grouping asked for while one runs cuts the running one short (the files it
// has not read yet are skipped), and only the newest is shown.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "matching/match_command.h"
#include "matching/match_report.h"

namespace reportwin {

// What one grouping run on the worker gave.
struct MatchOutcome {
    bool listed = false;  // false: the folder could not be listed (`error` says why)
    matching::MatchReport report;
    QString error;
};

class MatchingPage : public QWidget {
    Q_OBJECT
public:
    explicit MatchingPage(QWidget* parent = nullptr);
    // Cuts a running grouping short and waits for the file it is reading.
    ~MatchingPage() override;

    // The command the fields ask for (the JSON's options); false with `error` in Italian when
    // no folder is given, or IC or VCE is given without the other.
    bool fieldsCommand(matching::MatchCommand* command, QString* error) const;
    // "Abbina": groups the folder the fields name; a field in error is told in the status line
    // and nothing starts.
    void AbbinaClick();
    // "Sfoglia...": asks for the folder and groups it.
    void SfogliaClick();
    // "Esporta CSV..." and "Esporta foglio...": ask for the file and write it, or tell why not
    // in an error box.
    void EsportaCsvClick();
    void EsportaFoglioClick();

    // Groups `command`'s folder on the worker: started at once, or after the running grouping,
    // which is cut short and whose result is dropped.
    void group(const matching::MatchCommand& command);
    // True while a grouping runs or waits.
    bool busy() const { return busy_; }
    // The grouping shown; nothing before the first or when the folder could not be listed.
    const std::optional<matching::MatchReport>& shownReport() const { return shown_; }

    // The groups as CSV (grouping_csv.h) and the sheet (.png or .pdf) of the grouping shown,
    // each file replaced whole or left as it was; false with `error` ("PATH: why").
    bool exportCsv(const QString& path, QString* error) const;
    bool exportSheet(const QString& path, QString* error) const;

    // Runs `gate` on the worker before each grouping, so that a test can hold one where it
    // runs; empty to run them straight.
    static void setWorkGateForTests(std::function<void()> gate);
    // Answers the folder dialog instead of the user; empty for the real dialog.
    static void setFolderDialogHookForTests(std::function<QString()> hook);

signals:
    // The newest grouping asked for is shown (or the reason its folder could not be read).
    void groupingShown();

public:
    QLineEdit* Cartella;
    QPushButton *Sfoglia, *Abbina, *EsportaCsv, *EsportaFoglio;
    QComboBox* Dimensione;                   // coppie, terne, quartetti, N
    QSpinBox* DimensioneN;                   // the N of "N"
    QDoubleSpinBox *Dvbe, *Dhfe, *Ic, *Vce;  // IC and VCE at 0: the series' own point
    QLabel* Stato;
    QTableWidget* Gruppi;
    QLabel* Avanzano;
    QTableWidget* Scartati;

private:
    void startNext();
    void workFinished();
    void showOutcome(const MatchOutcome& outcome);

    QFutureWatcher<MatchOutcome>* watcher_;
    std::shared_ptr<std::atomic_bool> cancel_;  // the running grouping's
    std::optional<matching::MatchCommand> next_;
    bool busy_ = false;
    std::optional<matching::MatchReport> shown_;
};

}  // namespace reportwin
