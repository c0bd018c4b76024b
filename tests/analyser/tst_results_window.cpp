// The results window's "Salva con nome...": the memo's text to a file, from its context menu
// and from Ctrl+S, with the dialog answered by the test; failures in the standard error box.
#include <QDir>
#include <QMenu>
#include <QtTest>

#include "analyser/measurement_record.h"
#include "analyser/results_text.h"
#include "analyser/unit2.h"
#include "platform/error_box.h"
#include "platform/format.h"
#include "platform/save_dialog.h"
#include "tests/support/file_bytes.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A record of one point of "Analisi 2" with one reading lost, still running.
analyser::MeasurementRecord record() {
    analyser::MeasurementRecord r;
    r.beginSweep(2, "collector_duty=250 base_duty=5:5:250 settle_base_ms=200");
    analyser::RecordedPoint p;
    p.point = 1;
    p.dutyVu = 250;
    p.dutyVi = 5;
    p.timeMs = 812;
    for (auto& sample : p.samples) sample.fill({1023, true});
    p.samples[2][1] = {0, false};
    r.addPoint(p);
    return r;
}

// The record's text without its date, which is the save's.
QByteArray undated(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeIf([](const QByteArray& l) { return l.startsWith("# date: "); });
    return lines.join('\n');
}

// A results table like one "Analisi 1" leaves, in the user's locale.
QString resultsText() {
    ResultTableType table{};
    for (int p = 0; p < 8; ++p) {
        table[0][2 * p] = 0.62 + 0.01 * p;
        table[0][2 * p + 1] = 0.003 + 0.006 * p;
        for (int j = 1; j <= 50; ++j) {
            table[j][2 * p] = 0.0977 * j;
            table[j][2 * p + 1] = 0.5 * (p + 1) * (1 - std::exp(-j / 4.0));
        }
    }
    return analyser::resultLines(table).join('\n');
}

}  // namespace

class TestResultsWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;  // one per test
    QTemporaryDir& dir() { return *folder; }
    QStringList errors;
    QStringList asked;  // the suggested names the dialog was opened with
    QString answer;     // what the "user" picks; empty cancels
    std::unique_ptr<TForm2> form;
    QString undoEntry;  // how the memo's menu offered "Undo" the last time it was opened

    // One undo as the user asks for it, by Ctrl+Z or by the memo's own context menu; true when
    // it changed the memo's text.
    bool undoOnce(bool byMenu) {
        const QString before = form->Memo1->toPlainText();
        if (!byMenu) {
            QTest::keyClick(form->Memo1, Qt::Key_Z, Qt::ControlModifier);
            return form->Memo1->toPlainText() != before;
        }
        undoEntry = "not offered";
        QTimer::singleShot(0, this, [this] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) {
                if (!a->text().remove('&').startsWith("Undo")) continue;
                undoEntry = a->isEnabled() ? "offered, enabled" : "offered, disabled";
                if (a->isEnabled()) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        const QPoint at = form->Memo1->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                form->Memo1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(form->Memo1->viewport(), &event);
        return form->Memo1->toPlainText() != before;
    }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        errors.clear();
        asked.clear();
        platform::setErrorBoxHookForTests([this](const QString& m) { errors.append(m); });
        platform::setSaveDialogHookForTests([this](const platform::SaveDialogOptions& o) {
            asked.append(o.fileName);
            return answer;
        });
        form = std::make_unique<TForm2>();
        form->makeWindow();  // as its first showing would
        Form2 = form.get();
    }
    void cleanup() {
        Form2 = nullptr;
        form.reset();
        platform::setSaveDialogHookForTests({});
        platform::setErrorBoxHookForTests({});
    }

    // The file holds the memo's lines as it shows them, each ended by a line end, and the
    // memo itself stays as it was.
    void savesTheTextAsShown_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        const QString results = resultsText();
        QTest::newRow("results table") << results << (results + "\n").toUtf8();
        QTest::newRow("edited by the user")
            << QString("  0,6200;  1.2;\n\nnota: è il secondo\n")
            << QString("  0,6200;  1.2;\n\nnota: è il secondo\n").toUtf8();
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void savesTheTextAsShown() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        form->Memo1->setPlainText(text);
        answer = dir().filePath("run.txt");
        form->SalvaConNome1->trigger();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('|')));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(contents(answer), expected);
        QCOMPARE(form->Memo1->toPlainText(), text);
    }

    // Every field of the results keeps the separator the memo shows: the user's.
    void keepsTheUsersDecimalSeparator() {
        const QString text = resultsText();
        form->Memo1->setPlainText(text);
        answer = dir().filePath("separator.txt");
        form->SalvaConNome1->trigger();
        const QByteArray saved = contents(answer);
        const QChar separator = platform::userDecimalSeparator();
        const QByteArray expected = qgetenv("BJT_EXPECT_DECIMAL");
        if (!expected.isEmpty()) QCOMPARE(QString(separator), QString::fromLatin1(expected));
        const QList<QByteArray> lines = saved.split('\n');
        QCOMPARE(lines.size(), 52);  // 51 lines, each ended
        QCOMPARE(lines[1].left(9), QByteArray("  0") + QString(separator).toUtf8() + "0977;");
        QCOMPARE(saved.count(QString(separator).toUtf8().constData()), 51 * 18);
    }

    void replacesAnOldFileWhole() {
        answer = dir().filePath("old.txt");
        writeFile(answer, QByteArray(10000, 'x'));
        form->Memo1->setPlainText("short");
        form->SalvaConNome1->trigger();
        QCOMPARE(contents(answer), QByteArray("short\n"));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{"old.txt"});
    }

    void cancellingWritesNothing() {
        form->Memo1->setPlainText("kept");
        answer.clear();
        form->SalvaConNome1->trigger();
        QCOMPARE(asked.size(), 1);
        QVERIFY(errors.isEmpty());
        QVERIFY(QDir(dir().path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(form->Memo1->toPlainText(), QString("kept"));
    }

    // One box with the path and the reason; the memo, and what stood at the path, unchanged.
    void aFileThatCannotBeWrittenShowsOneBox_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder") << "missing/run.txt"
                                        << "No such file or directory";
        QTest::newRow("a folder") << "folder"
                                  << "";
    }
    void aFileThatCannotBeWrittenShowsOneBox() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(QDir(dir().path()).mkpath("folder"));
        writeFile(dir().filePath("folder/inside.txt"), "inside");
        form->Memo1->setPlainText("the results");
        answer = dir().filePath(name);
        form->SalvaConNome1->trigger();
        QCOMPARE(errors.size(), 1);
        const QString prefix = QString("Cannot create file \"%1\". ").arg(answer);
        QVERIFY2(errors[0].startsWith(prefix), qPrintable(errors[0]));
        QVERIFY2(errors[0].size() > prefix.size(), "the box gives no reason");
        if (!reason.isEmpty()) QVERIFY2(errors[0].contains(reason), qPrintable(errors[0]));
        QCOMPARE(form->Memo1->toPlainText(), QString("the results"));
        QVERIFY(QFileInfo(dir().filePath("folder")).isDir());
        QCOMPARE(contents(dir().filePath("folder/inside.txt")), QByteArray("inside"));
        QVERIFY(!QFileInfo::exists(dir().filePath("missing")));
    }

    void ctrlSSaves() {
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Memo1->setFocus();
        form->Memo1->setPlainText("by the keyboard");
        answer = dir().filePath("keys.txt");
        QTest::keyClick(form->Memo1, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(contents(answer), QByteArray("by the keyboard\n"));
        // The key saved; it typed nothing into the memo.
        QCOMPARE(form->Memo1->toPlainText(), QString("by the keyboard"));
    }

    // The memo's own context menu keeps its standard entries and ends with the save action,
    // which saves.
    void contextMenuSaves() {
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Memo1->setPlainText("by the menu");
        answer = dir().filePath("menu.txt");
        QStringList captions;
        QTimer::singleShot(0, this, [&] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) captions.append(a->text());
            QAction* save = menu->actions()[menu->actions().size() - 2];
            menu->setActiveAction(save);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = form->Memo1->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                form->Memo1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(form->Memo1->viewport(), &event);
        QVERIFY2(captions.size() > 3, qPrintable(captions.join('|')));
        QCOMPARE(captions.mid(captions.size() - 2),
                 (QStringList{"Salva con nome...", "Salva misure..."}));
        QVERIFY(captions.contains(QString("Select All")) ||
                captions.contains(QString("&Select All")) ||
                captions.contains(QString("Select All\tCtrl+A")));
        QTRY_COMPARE(contents(answer), QByteArray("by the menu\n"));
        QCOMPARE(form->SalvaConNome1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }

    // Neither Ctrl+Z nor the memo menu's "Undo" takes back the program's text, whatever the
    // user typed before it; what the user types after it is undone, and only that.
    void undoLeavesTheProgramsText_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<QString>("typedBefore");
        QTest::newRow("Ctrl+Z") << false << QString();
        QTest::newRow("the menu's Undo") << true << QString();
        QTest::newRow("Ctrl+Z, typed before the program wrote") << false << " e altro";
        QTest::newRow("the menu's Undo, typed before") << true << " e altro";
    }
    void undoLeavesTheProgramsText() {
        QFETCH(bool, byMenu);
        QFETCH(QString, typedBefore);
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Memo1->setFocus();
        form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->Memo1, typedBefore);
        QCOMPARE(form->Memo1->toPlainText(), "Memo1" + typedBefore);

        const QString results = resultsText();
        form->showProgramText(results.split('\n'));
        QCOMPARE(form->Memo1->toPlainText(), results);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(!undoOnce(byMenu), "an undo took back some of the program's text");
        QCOMPARE(form->Memo1->toPlainText(), results);
        if (byMenu) QVERIFY2(undoEntry == "offered, disabled", qPrintable(undoEntry));

        // The user's note under the table goes back step by step, down to the table.
        form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(form->Memo1, Qt::Key_Return);
        QTest::keyClicks(form->Memo1, "nota: BC547B");
        QCOMPARE(form->Memo1->toPlainText(), results + "\nnota: BC547B");
        int steps = 0;
        while (steps < 20 && undoOnce(byMenu)) ++steps;
        QVERIFY(steps >= 1);
        QCOMPARE(form->Memo1->toPlainText(), results);
        // And comes again with Ctrl+Y, the memo's redo.
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(form->Memo1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(form->Memo1->toPlainText(), results + "\nnota: BC547B");
    }

    // The window keeps its one control where the layout puts it.
    void layoutUnchanged() {
        QList<QWidget*> controls =
            form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(controls.size(), 1);
        QCOMPARE(controls[0], static_cast<QWidget*>(form->Memo1));
        QCOMPARE(form->Memo1->geometry(), QRect(16, 12, 353, 433));
        QCOMPARE(form->windowTitle(), QString("Form2"));
        QCOMPARE(form->Memo1->toPlainText(), QString("Memo1"));
    }

    // "Salva misure..." writes the whole record, with its program and the save's date; the
    // memo stays as it was. Before any sweep it is disabled: there is nothing to save.
    void savesTheMeasurements() {
        QVERIFY(!form->SalvaMisure1->isEnabled());
        const analyser::MeasurementRecord r = record();
        form->measurementsRecorded(r);
        QVERIFY(form->SalvaMisure1->isEnabled());
        form->Memo1->setPlainText("the results");
        answer = dir().filePath("misure.csv");
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        form->SalvaMisure1->trigger();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('|')));
        QCOMPARE(asked.size(), 1);
        const QByteArray saved = contents(answer);
        QCOMPARE(undated(saved), undated(r.text("bjt " BJT_VERSION, QDateTime())));
        QVERIFY(saved.contains(",1023,,1023,"));
        const int at = saved.indexOf("# date: ") + 8;
        const QDateTime date =
            QDateTime::fromString(QString::fromLatin1(saved.mid(at, 20)), Qt::ISODate);
        QVERIFY2(date >= before && date <= QDateTime::currentDateTimeUtc(),
                 saved.mid(at, 20).constData());
        QCOMPARE(form->Memo1->toPlainText(), QString("the results"));
        // Replaced whole, no temporary file left; the dialog suggests it again.
        writeFile(answer, QByteArray(100000, 'x'));
        form->SalvaMisure1->trigger();
        QCOMPARE(undated(contents(answer)), undated(saved));
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{"misure.csv"});
        QCOMPARE(asked[1], answer);
    }

    void measurementsThatCannotBeWrittenShowOneBox() {
        const analyser::MeasurementRecord r = record();
        const QByteArray text = r.text("bjt", QDateTime());
        form->measurementsRecorded(r);
        form->Memo1->setPlainText("the results");
        answer = dir().filePath("missing/misure.csv");
        form->SalvaMisure1->trigger();
        QCOMPARE(errors.size(), 1);
        const QString prefix = QString("Cannot create file \"%1\". ").arg(answer);
        QVERIFY2(errors[0].startsWith(prefix), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains("No such file or directory"), qPrintable(errors[0]));
        QCOMPARE(form->Memo1->toPlainText(), QString("the results"));
        QCOMPARE(r.text("bjt", QDateTime()), text);
        QVERIFY(!QFileInfo::exists(dir().filePath("missing")));
    }

    void ctrlShiftSSavesTheMeasurements() {
        QCOMPARE(form->SalvaMisure1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        const analyser::MeasurementRecord r = record();
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Memo1->setFocus();
        form->Memo1->setPlainText("kept");
        answer = dir().filePath("keys.csv");
        // Disabled, the key does nothing.
        QTest::keyClick(form->Memo1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(asked.isEmpty());
        form->measurementsRecorded(r);
        QTest::keyClick(form->Memo1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(asked.size(), 1);
        QVERIFY(contents(answer).startsWith("# BJT measurement record\n# format: 1\n"));
        QCOMPARE(form->Memo1->toPlainText(), QString("kept"));
    }

    // The dialog suggests the file saved last.
    void dialogSuggestsTheLastFile() {
        answer = dir().filePath("first.txt");
        form->SalvaConNome1->trigger();
        form->SalvaConNome1->trigger();
        QCOMPARE(asked.size(), 2);
        QVERIFY(!asked[0].isEmpty());
        QCOMPARE(asked[1], answer);
    }
};

QTEST_MAIN(TestResultsWindow)
#include "tst_results_window.moc"
