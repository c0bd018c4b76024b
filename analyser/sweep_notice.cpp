/*
 * Puts two kinds of message before the user of a sweep: a notice that returns at once and a
 * question that holds its caller until it is answered. Each takes its Italian sentence from a
 * separate function that needs no window, then hands it to a message box. The notice keeps its box
 * between calls through a guarded pointer; the question makes and deletes one per call, unless a
 * hook answers first.
 */
#include "analyser/sweep_notice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "sweep/sweep_grid.h"

namespace analyser {

QString sweepStopText(const QString& caption, SweepStop why) {
    switch (why) {
        case SweepStop::None:
            return QString();
        case SweepStop::OnAtStart:
            return QStringLiteral(
                       "\"%1\" non si avvia mentre \"On\" è spuntato: la lettura continua "
                       "interrompe l'analisi. Togliere la spunta da \"On\" e premere di nuovo "
                       "\"%1\".")
                .arg(caption);
        case SweepStop::OnTicked:
            return QStringLiteral(
                       "\"%1\" interrotta: \"On\" è stato spuntato durante l'analisi. Per "
                       "rifarla togliere la spunta da \"On\" e premere di nuovo \"%1\".")
                .arg(caption);
        case SweepStop::AnotherSweep:
            return QStringLiteral("\"%1\" non si avvia: un'altra analisi è in corso.").arg(caption);
        case SweepStop::CommandWaits:
            return QStringLiteral(
                       "\"%1\" non si avvia: la scheda non ha ancora risposto al comando in "
                       "corso. Riprovare tra un momento.")
                .arg(caption);
    }
    return QString();
}

void SweepNotice::show(QWidget* parent, const QString& caption, SweepStop why) {
    const QString text = sweepStopText(caption, why);
    // An empty text returns before the box is touched, so a call with None leaves an earlier
    // notice on the screen.
    if (text.isEmpty()) return;
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Information, QApplication::applicationName(), text,
                               QMessageBox::Ok, parent);
        // Closing deletes the box and so nulls box_: the next notice builds a new one, while a box
        // still open only gets the new text.
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setWindowModality(Qt::NonModal);
    }
    box_->setText(text);
    box_->show();
    box_->raise();
}

namespace {
std::function<bool(const QString&)>& lowDriveHook() {
    static std::function<bool(const QString&)> h;
    return h;
}
}  // namespace

void setLowDriveQuestionHookForTests(std::function<bool(const QString&)> hook) {
    lowDriveHook() = std::move(hook);
}

QString lowCollectorDriveQuestion(const QString& caption, int collectorDuty) {
    return QStringLiteral(
               "Il cursore del collettore è a %1: \"%2\" gira all'alimentazione del collettore "
               "impostata, e sotto %3 (0,5 V) VCE resta sotto 0,5 V in ogni punto, fuori dalla "
               "regione attiva diretta%4. L'analisi non darebbe nulla da usare. Alzare il cursore "
               "del collettore (per esempio a 250) e premere di nuovo \"%2\".\n\nAvviare "
               "comunque \"%2\"?")
        .arg(collectorDuty)
        .arg(caption)
        .arg(sweep::kLeastForwardActiveCollectorDuty)
        .arg(collectorDuty == 0 ? QStringLiteral(" (a 0 il transistor non è nemmeno polarizzato)")
                                : QString());
}

bool askToRunAtLowCollectorDrive(QWidget* parent, const QString& caption, int collectorDuty) {
    const QString text = lowCollectorDriveQuestion(caption, collectorDuty);
    if (lowDriveHook()) return lowDriveHook()(text);
    // Guarded because the pumped queue may destroy the parent, and the box with it, during the
    // wait.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, QApplication::applicationName(), text,
                        QMessageBox::NoButton, parent);
    QPushButton* const anyway =
        box->addButton(QStringLiteral("Avvia comunque"), QMessageBox::AcceptRole);
    QPushButton* const cancel = box->addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    // Esc or the window's close button then counts as "Annulla", so neither starts the sweep.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    // show() returns at once, so the loop below does the waiting: rounds of 60000 ms, repeated
    // without limit until the box is hidden or gone or the program ends.
    box->show();
    // The answer is waited for as every wait of the program is, pumping the message queue, so
    // that the program's end (which ends every wait) also ends this one, unanswered.
    const auto answered = [&box] { return !box || !box->isVisible(); };
    while (!answered() && !platform::messageLoopEnding()) platform::waitPumping(60000, answered);
    // The box is still alive after a click, as it has no delete-on-close, so its button can be
    // read here; a program end overrides even "Avvia comunque".
    const bool run = box && box->clickedButton() == anyway && !platform::messageLoopEnding();
    delete box;
    return run;
}

}  // namespace analyser
