#pragma once
// Why a sweep did not run to its end, or did not start, told in the main window: a sweep that
// stops in silence leaves the user waiting for curves that never come.

#include <QPointer>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace analyser {

// Why a sweep stops or does not start; None says nothing.
enum class SweepStop { None, OnAtStart, OnTicked, AnotherSweep, CommandWaits };

// The sentence for `caption` ("Analisi 1" or "Analisi 2"); empty for None.
QString sweepStopText(const QString& caption, SweepStop why);

// Shows the sentence in an information box over `parent`, not modal, so that nothing waits
// for the user; a box still open from an earlier notice is reused, not stacked.
class SweepNotice {
public:
    void show(QWidget* parent, const QString& caption, SweepStop why);

private:
    QPointer<QMessageBox> box_;
};

// "Analisi 2" runs at the collector drive the user set. Below
// sweep::kLeastForwardActiveCollectorDuty no point of it can reach the forward-active region
// (at 0 the transistor is not even biased), so the sweep would measure nothing the report can
// use: the sentence that says so and asks whether to run it all the same.
QString lowCollectorDriveQuestion(const QString& caption, int collectorDuty);
// Asks it in a box over `parent`, modal, and waits for the answer pumping the message queue:
// true runs the sweep anyway. "Annulla" is the default; the program's end answers it so.
bool askToRunAtLowCollectorDrive(QWidget* parent, const QString& caption, int collectorDuty);
// Tests answer the question instead of a user; an empty function restores the real box.
void setLowDriveQuestionHookForTests(std::function<bool(const QString&)> hook);

}  // namespace analyser
