// The board link window's line under its pages: what the port's errors do not say, a board
// that does not answer, one that was unplugged and one that came back (board_watch.h).

#include <QLabel>
#include <algorithm>

#include "link/uardusercom.h"

namespace {

using Line = boardlink::BoardWatch::Line;

QString lineText(Line line) {
    switch (line) {
        case Line::NotAnswering:
            return QStringLiteral(
                "La scheda non risponde: firmware assente?<br><a href=\"firmware\">Carica "
                "firmware</a>");
        case Line::Unplugged:
            return QStringLiteral("Scheda scollegata: in attesa che torni");
        case Line::PluggedBack:
            return QStringLiteral("Scheda ricollegata");
        case Line::SupplyNotTracked:
            return QStringLiteral(
                "Alimentazione non misurata: il firmware non legge il riferimento interno, si "
                "assumono 5 V");
        case Line::None:
            break;
    }
    return QString();
}

}  // namespace

void TFormArduSerCom::watchBoard() {
    boardWatch = new boardlink::BoardWatch(*AfComPort1, link_, this);
    connect(boardWatch, &boardlink::BoardWatch::lineChanged, this, [this](Line line) {
        if (windowMade_) showBoardLine(line);
    });
    connect(boardWatch, &boardlink::BoardWatch::connectionChanged, this,
            &TFormArduSerCom::setConnesso);
}

void TFormArduSerCom::makeBoardLine() {
    boardLine = new QLabel(this);
    boardLine->setObjectName(QStringLiteral("boardLine"));
    boardLine->setTextFormat(Qt::RichText);
    boardLine->setWordWrap(true);
    boardLine->setContentsMargins(4, 2, 4, 2);
    boardLine->hide();
    fill->addWidget(boardLine);  // under the pages: seen from "Test" as well
    // What the watch said before the window was made.
    if (boardWatch->line() != Line::None) showBoardLine(boardWatch->line());
    connect(boardLine, &QLabel::linkActivated, this, [this] { emit firmwareLoadRequested(); });
    // "OK" with "Connesso" unticked: the user chose to stay disconnected.
    connect(Button2, &QPushButton::clicked, boardWatch, [this] {
        if (!CheckBoxConnesso->isChecked()) boardWatch->stopWaiting();
    });
}

void TFormArduSerCom::showBoardLine(Line line) {
    // The window grows by the line and shrinks back, so that the pages keep their size.
    const int gap = std::max(fill->spacing(), 0);
    const int before = boardLine->isHidden() ? 0 : boardLine->maximumHeight() + gap;
    boardLine->setText(lineText(line));
    const bool shown = line != Line::None;
    const int lineHeight = boardLine->heightForWidth(width());
    const int after = shown ? lineHeight + gap : 0;
    if (shown) boardLine->setFixedHeight(lineHeight);
    boardLine->setVisible(shown);
    resize(width(), height() + after - before);
}
