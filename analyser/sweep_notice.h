#pragma once
// Why a sweep did not run to its end, or did not start, told in the main window: a sweep that
// stops in silence leaves the user waiting for curves that never come.

#include <QPointer>
#include <QString>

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

}  // namespace analyser
