#include "analyser/sweep_notice.h"

#include <QApplication>
#include <QMessageBox>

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
    if (text.isEmpty()) return;
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Information, QApplication::applicationName(), text,
                               QMessageBox::Ok, parent);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setWindowModality(Qt::NonModal);
    }
    box_->setText(text);
    box_->show();
    box_->raise();
}

}  // namespace analyser
