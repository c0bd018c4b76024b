#include "analyser/unit2.h"

#include <QDateTime>
#include <QMenu>
#include <memory>

#include "platform/error_box.h"
#include "platform/save_dialog.h"
#include "platform/text_file.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : platform::Form(parent), Ui::TForm2() {
    setOuterSize(430, 500);

    SalvaConNome1 = new QAction(QStringLiteral("Salva con nome..."), this);
    SalvaConNome1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SalvaConNome1->setShortcutContext(Qt::WindowShortcut);
    addAction(SalvaConNome1);  // the shortcut works wherever the focus is in this window
    connect(SalvaConNome1, &QAction::triggered, this,
            [this] { platform::guarded([this] { SalvaConNome1Click(SalvaConNome1); }); });

    SalvaMisure1 = new QAction(QStringLiteral("Salva misure..."), this);
    SalvaMisure1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    SalvaMisure1->setShortcutContext(Qt::WindowShortcut);
    SalvaMisure1->setEnabled(false);
    addAction(SalvaMisure1);
    connect(SalvaMisure1, &QAction::triggered, this,
            [this] { platform::guarded([this] { SalvaMisure1Click(SalvaMisure1); }); });

    GraficiEModello1 = new QAction(QStringLiteral("Grafici e modello..."), this);
    GraficiEModello1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    GraficiEModello1->setShortcutContext(Qt::WindowShortcut);
    addAction(GraficiEModello1);
}

void TForm2::makeWindow() {
    if (windowMade_) return;
    windowMade_ = true;
    setupUi(this);
    // The memo's standard menu (undo, copy, paste, ...), then the report window and the saves.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm2::showMemoMenu);
    if (programText_) fillMemo(*programText_);
    programText_.reset();
}

void TForm2::setVisible(bool visible) {
    if (visible) makeWindow();
    platform::Form::setVisible(visible);
}

void TForm2::showMemoMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(Memo1->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(GraficiEModello1);
    menu->addAction(SalvaConNome1);
    menu->addAction(SalvaMisure1);
    menu->exec(Memo1->viewport()->mapToGlobal(at));
}

void TForm2::showProgramText(const QStringList& lines) {
    if (windowMade_)
        fillMemo(lines);
    else
        programText_ = lines;
}

void TForm2::fillMemo(const QStringList& lines) {
    Memo1->clear();
    for (const QString& line : lines) Memo1->appendPlainText(line);
    // Each append is a step on the memo's undo stack: Ctrl+Z would take the table's last line
    // back, and the saved file would be a line short.
    Memo1->document()->clearUndoRedoStacks();
}

void TForm2::SalvaConNome1Click(QObject*) {
    makeWindow();  // the memo's text is what is saved
    platform::SaveDialogOptions options;
    options.caption = QStringLiteral("Salva con nome");
    options.fileName = lastSaved_.isEmpty() ? QStringLiteral("Analisi1.txt") : lastSaved_;
    options.filter = QStringLiteral("File di testo (*.txt);;Tutti i file (*)");
    options.defaultSuffix = QStringLiteral("txt");
    const QString path = platform::promptSaveFileName(this, options);
    if (path.isEmpty()) return;
    lastSaved_ = path;
    platform::saveTextToFile(path, Memo1->toPlainText());
}

QString TForm2::recordFileName() const {
    // Dated, so that a record of another day is not offered for replacing, and named as what
    // it is, beside the plots and tables that an export writes.
    return lastSavedRecord_.isEmpty()
               ? QStringLiteral("misure-%1.csv")
                     .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
               : lastSavedRecord_;
}

void TForm2::SalvaMisure1Click(QObject*) {
    if (!record_) return;
    platform::SaveDialogOptions options;
    options.caption = QStringLiteral("Salva misure");
    options.fileName = recordFileName();
    options.filter = QStringLiteral("File CSV (*.csv);;Tutti i file (*)");
    options.defaultSuffix = QStringLiteral("csv");
    const QString path = platform::promptSaveFileName(this, options);
    if (path.isEmpty()) return;
    lastSavedRecord_ = path;
    platform::saveBytesToFile(
        path, record_->text(QStringLiteral("bjt " BJT_VERSION), QDateTime::currentDateTimeUtc()));
    emit measurementsSaved();
}
