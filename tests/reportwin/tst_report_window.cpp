// The report window "Analisi del transistor" as the user meets it: opened from the results
// window's memo menu and by Ctrl+G, not modal, hidden by its close button; the model's line,
// the exports and a comparison exactly as bjt-report gives them for the same files; refreshed
// by a sweep that completes while it is shown, without taking the focus; the readout under the
// pointer. Two tests run on X (under Xvfb): the real window by the keyboard, with its
// screenshots, and the focus at a sweep's end.
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "platform/open_dialog.h"
#include "platform/save_dialog.h"
#include "platform/tick_count.h"
#include "report/gain_curve.h"
#include "report/plots.h"
#include "report/report_text.h"
#include "report/sweep_file.h"
#include "reportwin/report_window.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/question_answerer.h"
#include "tests/support/simulated_record.h"
#include "tests/support/simulated_sweep.h"

namespace {

using bjtreport::testing::transistorParams;

constexpr double kFast = 20.0;   // program ticks per real millisecond
constexpr int kFitWait = 60000;  // ms: a record's fit takes a fraction of a second

QString write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    f.write(bytes);
    return path;
}

ProgramRun report(const QStringList& args) { return runProgram(BJT_REPORT, args); }

// The `.model` line bjt-report's summary prints for the files.
QString printedModelLine(const QStringList& files) {
    for (const QByteArray& line : report(files).out.split('\n'))
        if (line.trimmed().startsWith(".model ")) return QString::fromUtf8(line.trimmed());
    return QStringLiteral("<no .model line>");
}

QByteArray resultsText(double bf) {
    return bjtreport::formatResults(
        bjtreport::testing::simulatedSweep(transistorParams(1.8e-14, bf, 1.0, 60)));
}

// The first context menu the memo opens, as the user sees it: its entries and shortcuts.
QStringList memoMenu(TForm2* form) {
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            entries << a->text() + QLatin1Char('|') + a->shortcut().toString();
        menu->close();
    });
    const QPoint at = form->Memo1->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->Memo1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->Memo1->viewport(), &event);
    return entries;
}

int nonWhite(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) n += image.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

}  // namespace

class TestReportWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ReportWindow> window;
    QString recordFile, recordLostFile, poorFitFile, textFile, text2File;
    QStringList errors;

    void makeWindows() {
        app = std::make_unique<AppFixture>();
        app->createWindows();
        window = std::make_unique<ReportWindow>(Form1, Form2);
    }

    // The windows as the program starts them, connected to the simulated board, on the fast
    // clock.
    std::unique_ptr<bjtsim::PtyBoard> board;
    void makeWindowsOnTheBoard() {
        platform::setTickSpeedForTests(kFast);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        bjtsim::PtyBoardOptions options;
        options.linkPath = app->boardPath().toStdString();
        options.timeScale = kFast;
        board = std::make_unique<bjtsim::PtyBoard>(options);
        app->createWindows();
        window = std::make_unique<ReportWindow>(Form1, Form2);
    }

    QString path(const QString& name) const { return dir->filePath(name); }

    // Holds each fit on the worker until released (a test's own, released before its end).
    QSemaphore fitsLetGo;
    void holdTheFits() {
        ReportWindow::setFitGateForTests([this] { fitsLetGo.tryAcquire(1, kFitWait); });
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<QTemporaryDir>();
        bjtreport::testing::RecordOptions lossy;
        lossy.loseEvery = 97;
        recordFile =
            write(path("q1.csv"),
                  bjtreport::testing::simulatedRecord(transistorParams(1.8e-14, 300, 1.0, 60)));
        recordLostFile =
            write(path("lossy bench.csv"), bjtreport::testing::simulatedRecord(
                                               transistorParams(2.5e-14, 180, 1.02, 80, 3), lossy));
        // NF 0.9, which no transistor has: the fit's warning names it.
        bjtsim::CircuitParams poor = transistorParams(1e-15, 300, 0.9, 60);
        poor.noiseAt = bjtsim::AdcNoise::Input;
        poorFitFile = write(path("poor.csv"), bjtreport::testing::simulatedRecord(poor));
        textFile = write(path("a.txt"), resultsText(300));
        text2File = write(path("b.txt"), resultsText(330));
        QVERIFY(!recordFile.isEmpty() && !recordLostFile.isEmpty() && !textFile.isEmpty());
    }

    void cleanup() {
        board.reset();
        fitsLetGo.release(8);
        ReportWindow::setFitGateForTests({});
        window.reset();
        fitsLetGo.acquire(fitsLetGo.available());
        app.reset();
        platform::setSaveDialogHookForTests({});
        platform::setOpenDialogHookForTests({});
    }

    void menuOpensTheWindowNotModalAndClosingHidesIt() {
        makeWindows();
        QCOMPARE(Form2->GraficiEModello1->text(), QStringLiteral("Grafici e modello..."));
        QCOMPARE(Form2->GraficiEModello1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
        QVERIFY(memoMenu(Form2).contains(QStringLiteral("Grafici e modello...|Ctrl+G")));
        QVERIFY(!window->isVisible());
        Form2->GraficiEModello1->trigger();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Analisi del transistor"));
        QVERIFY(!window->isModal());
        QCOMPARE(window->windowModality(), Qt::NonModal);
        // No sweep yet: it says so and offers only "Apri...".
        QVERIFY(window->sweeps().empty());
        QVERIFY(window->Source->text().contains("Analisi 1"));
        QVERIFY(!window->CopiaModello1->isEnabled());
        QVERIFY(window->Apri1->isEnabled());
        QPointer<ReportWindow> alive(window.get());
        window->close();
        QVERIFY(alive);
        QVERIFY(!window->isVisible());
        QVERIFY(Form1 && Form2);
    }

    void copyGivesBjtReportsLine_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("record") << recordFile;
        QTest::newRow("record with lost readings, a name with a blank") << recordLostFile;
        QTest::newRow("record of a poor fit") << poorFitFile;
        QTest::newRow("results text") << textFile;
    }
    void copyGivesBjtReportsLine() {
        QFETCH(QString, file);
        makeWindows();
        platform::setOpenDialogHookForTests(
            [&](const platform::OpenDialogOptions&) { return file; });
        QTest::mouseClick(window->Apri1, Qt::LeftButton);
        QCOMPARE(window->sweeps().size(), size_t(1));
        QApplication::clipboard()->clear();
        QTest::mouseClick(window->CopiaModelloButton, Qt::LeftButton);
        const QString expected = printedModelLine({file});
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // The summary page is bjt-report's summary, line for line.
        QCOMPARE(window->Summary->toPlainText(), QString::fromUtf8(report({file}).out));
        // The tables hold one row per base step and the fitted parameters.
        QCOMPARE(window->StepsTable->rowCount(), bjtreport::kSteps);
        QVERIFY(!window->ModelTable->findItems("BF", Qt::MatchExactly).isEmpty());
        const bool lossy = file == recordLostFile;
        QCOMPARE(window->Warnings->toPlainText().contains("Letture senza risposta"), lossy);
        QVERIFY(window->Warnings->toPlainText().contains("valori predefiniti"));
        if (file == poorFitFile)
            QVERIFY2(
                window->Warnings->toPlainText().contains(QStringLiteral("Attenzione: NF = ")) &&
                    window->Warnings->toPlainText().contains(QStringLiteral("non è plausibile")),
                qPrintable(window->Warnings->toPlainText()));
        if (file == textFile) QVERIFY(!window->Warnings->toPlainText().contains("Attenzione"));
    }

    void exportWritesWhatBjtReportWrites_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("extension");
        QTest::newRow("record, png") << QStringList{recordFile} << "png";
        QTest::newRow("record, svg") << QStringList{recordFile} << "svg";
        QTest::newRow("text, pdf") << QStringList{textFile} << "pdf";
        QTest::newRow("two texts compared, png") << QStringList{textFile, text2File} << "png";
    }
    void exportWritesWhatBjtReportWrites() {
        QFETCH(QStringList, files);
        QFETCH(QString, extension);
        makeWindows();
        QString error;
        QVERIFY2(window->openFile(files[0], &error), qPrintable(error));
        if (files.size() > 1) QVERIFY2(window->compareWith(files[1], &error), qPrintable(error));
        const QString mine = path("mine." + extension);
        QString suggested;
        platform::setSaveDialogHookForTests([&](const platform::SaveDialogOptions& o) {
            suggested = o.fileName;
            return mine;
        });
        {
            // An earlier row's export is there: replaced on the user's say.
            QuestionAnswerer yes(QMessageBox::Yes);
            QTest::mouseClick(window->Esporta1, Qt::LeftButton);
        }
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(suggested, QFileInfo(files[0]).completeBaseName() + ".png");
        const QString theirs = path("theirs." + extension);
        const ProgramRun r =
            report(QStringList{"--json", "--plot", theirs, "--csv", path("theirs.csv")} + files);
        QCOMPARE(r.status, 0);
        QCOMPARE(contents(path("mine-analisi.json")), r.out);
        QCOMPARE(contents(path("mine-tabella.csv")), contents(path("theirs.csv")));
        if (extension == "png") {
            const QImage a(mine), b(theirs);
            QVERIFY(!a.isNull());
            QCOMPARE(a.size(), b.size());
            QVERIFY(a == b);
        } else if (extension == "svg") {
            QCOMPARE(contents(mine), contents(theirs));
        } else {
            QVERIFY(contents(mine).startsWith("%PDF-"));
            QVERIFY(contents(mine).size() > 10000);
        }
    }

    // The export proposed for a saved record (q1.png beside q1.csv) leaves the record as it
    // was, and a plots' name whose companion would be the file shown is refused outright.
    void exportNeverReplacesTheFileShown_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("plots");
        QTest::addColumn<bool>("refused");
        QTest::newRow("record q1.csv, the name proposed") << "q1.csv" << QString() << false;
        QTest::newRow("results text, the name proposed") << "t1.txt" << QString() << false;
        QTest::newRow("the table would be the record") << "r-tabella.csv"
                                                       << "r.svg" << true;
        QTest::newRow("through another spelling of the folder") << "s-tabella.csv"
                                                                << "sub/../s.png" << true;
    }
    void exportNeverReplacesTheFileShown() {
        QFETCH(QString, shown);
        QFETCH(QString, plots);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        QDir(folder.path()).mkdir("sub");
        const QByteArray bytes = contents(shown.endsWith(".txt") ? textFile : recordFile);
        const QString file = write(folder.filePath(shown), bytes);
        makeWindows();
        QString error;
        QVERIFY2(window->openFile(file, &error), qPrintable(error));
        int asked = 0;
        platform::setSaveDialogHookForTests([&](const platform::SaveDialogOptions& o) {
            ++asked;
            return folder.filePath(plots.isEmpty() ? o.fileName : plots);
        });
        QTest::mouseClick(window->Esporta1, Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(contents(file), bytes);
        const QString base = QFileInfo(shown).completeBaseName();
        if (refused) {
            QCOMPARE(app->errors.size(), 1);
            QVERIFY2(app->errors[0].contains(shown) && app->errors[0].contains("misure mostrate"),
                     qPrintable(app->errors[0]));
            // Nothing of the export was written.
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{shown});
            QCOMPARE(window->exportTo(folder.filePath(plots), &error), false);
            QCOMPARE(contents(file), bytes);
        } else {
            QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
            QVERIFY(QFileInfo::exists(folder.filePath(base + ".png")));
            QVERIFY(contents(folder.filePath(base + "-tabella.csv")).startsWith("step"));
            QVERIFY(contents(folder.filePath(base + "-analisi.json")).startsWith("{"));
        }
    }

    // Files that exist already are named in one question, with Qt's own Yes and No, and
    // replaced only on Yes; the save dialog itself asks nothing.
    void exportAsksOnceBeforeReplacing_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("yes");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("the table, no") << QStringList{"e-tabella.csv"} << false;
        QTest::newRow("the table, yes") << QStringList{"e-tabella.csv"} << true;
        QTest::newRow("all three, no")
            << QStringList{"e.png", "e-tabella.csv", "e-analisi.json"} << false;
        QTest::newRow("all three, yes")
            << QStringList{"e.png", "e-tabella.csv", "e-analisi.json"} << true;
        QTest::newRow("the plots and the analysis, no")
            << QStringList{"e.png", "e-analisi.json"} << false;
    }
    void exportAsksOnceBeforeReplacing() {
        QFETCH(QStringList, existing);
        QFETCH(bool, yes);
        QTemporaryDir folder;
        for (const QString& name : existing)
            write(folder.filePath(name), "someone's " + name.toUtf8());
        makeWindows();
        QString error;
        QVERIFY2(window->openFile(recordFile, &error), qPrintable(error));
        bool dialogConfirms = true;
        platform::setSaveDialogHookForTests([&](const platform::SaveDialogOptions& o) {
            dialogConfirms = o.confirmOverwrite;
            return folder.filePath("e.png");
        });
        QuestionAnswerer answer(yes ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(window->Esporta1, Qt::LeftButton);
        const int questions = answer.asked;
        const QString text = answer.text;
        const QMessageBox::StandardButtons buttons = answer.buttons;
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QVERIFY(!dialogConfirms);
        QCOMPARE(questions, existing.isEmpty() ? 0 : 1);
        // A No writes nothing at all; otherwise all three are the export's.
        const bool written = existing.isEmpty() || yes;
        for (const QString name : {"e.png", "e-tabella.csv", "e-analisi.json"}) {
            const bool there = existing.contains(name);
            const QByteArray theirs = "someone's " + name.toUtf8();
            QCOMPARE(text.contains(name), there);
            if (written) {
                QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
                QVERIFY(contents(folder.filePath(name)) != theirs);
            } else if (there) {
                QCOMPARE(contents(folder.filePath(name)), theirs);
            } else {
                QVERIFY2(!QFileInfo::exists(folder.filePath(name)), qPrintable(name));
            }
        }
        if (!existing.isEmpty())
            QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    }

    void compareOverlaysASecondFileAsBjtReportDoes() {
        makeWindows();
        int opened = 0;
        platform::setOpenDialogHookForTests([&](const platform::OpenDialogOptions& o) {
            ++opened;
            return o.caption == "Apri" ? textFile : text2File;
        });
        QTest::mouseClick(window->Apri1, Qt::LeftButton);
        QTest::mouseClick(window->Confronta1, Qt::LeftButton);
        QCOMPARE(opened, 2);
        QCOMPARE(window->sweeps().size(), size_t(2));
        QCOMPARE(window->modelNames(), (QStringList{"a", "b"}));
        QCOMPARE(window->Summary->toPlainText(),
                 QString::fromUtf8(report({textFile, text2File}).out));
        QVERIFY(window->Summary->toPlainText().contains("scarto"));
        // The model copied stays the first file's.
        QCOMPARE(window->modelLine(), printedModelLine({textFile}));
    }

    void aFileThatIsNeitherLeavesTheWindowAsItWas() {
        makeWindows();
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        const QString bad = write(path("bad.txt"), "VBE;IB\n0.6;0.01;\n");
        platform::setOpenDialogHookForTests(
            [&](const platform::OpenDialogOptions&) { return bad; });
        QTest::mouseClick(window->Apri1, Qt::LeftButton);
        QCOMPARE(app->errors.size(), 1);
        QVERIFY2(app->errors[0].contains("bad.txt"), qPrintable(app->errors[0]));
        QCOMPARE(window->sweeps().size(), size_t(1));
        QCOMPARE(window->sweeps()[0].fileName, recordFile);
    }

    void anInputWithoutEndIsRefusedAsBjtReportRefusesIt_data() {
        QTest::addColumn<QString>("input");  // empty: a 5 MB file in the test's folder
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
        QTest::newRow("5 MB file") << QString();
    }

    // "Apri..." reads through the report's one limit: what bjt-report refuses it refuses with
    // the same words, and the window keeps what it showed.
    void anInputWithoutEndIsRefusedAsBjtReportRefusesIt() {
        QFETCH(QString, input);
        makeWindows();
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        if (input.isEmpty()) {
            input = write(path("big.csv"), "# BJT measurement record\n# format: 1\n");
            QFile big(input);
            QVERIFY(big.resize(5 * 1024 * 1024));
        }
        platform::setOpenDialogHookForTests(
            [&](const platform::OpenDialogOptions&) { return input; });
        QTest::mouseClick(window->Apri1, Qt::LeftButton);
        QCOMPARE(app->errors.size(), 1);
        const ProgramRun r = report({input});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(": more than 4 MB"), r.err.constData());
        QCOMPARE(app->errors[0], QString::fromUtf8(r.err).trimmed().mid(12));
        QCOMPARE(window->sweeps().size(), size_t(1));
        QCOMPARE(window->sweeps()[0].fileName, recordFile);
    }

    void readoutShowsTheNearestMeasuredPoint_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("output family, step 3 point 40") << 0 << "VCE";
        QTest::newRow("input characteristic, step 5") << 1 << "VBE";
        QTest::newRow("hFE against IC") << 2 << "hFE";
    }
    void readoutShowsTheNearestMeasuredPoint() {
        QFETCH(int, page);
        QFETCH(QString, expected);
        makeWindows();
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        window->resize(1000, 700);
        window->Show();
        window->Pages->setCurrentIndex(page);
        reportwin::PlotView* view =
            qobject_cast<reportwin::PlotView*>(window->Pages->currentWidget());
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const bjtreport::Sweep& s = window->sweeps()[0];
        const bjtreport::PlotPanels panels = bjtreport::plotPanels(window->sweeps());
        QPointF canvas;
        QString values;
        if (page == 0) {
            const double vce = s.table.vce(3, 39), ic = s.table.ic(3, 39);
            canvas = panels.family.at(vce, ic);
            values = QString("VCE %1 V, IC %2 mA (passo 3)")
                         .arg(QString::number(vce, 'f', 3), QString::number(ic, 'f', 3));
        } else if (page == 1) {
            const double vbe = s.table.vbe(5), ib = s.table.ib(5) * 1e3;
            canvas = panels.input.at(vbe, ib);
            values = QString("VBE %1 V, IB %2 µA (passo 5)")
                         .arg(QString::number(vbe, 'f', 4), QString::number(ib, 'f', 2));
        } else {
            // The point farthest from its nearest neighbour on screen, so that the hand's
            // pixel or two beside it cannot come nearer to another.
            const std::vector<bjtreport::GainPoint> curve = bjtreport::gainCurve(*s.record);
            QVERIFY(curve.size() > 1);
            const auto onScreen = [&](const bjtreport::GainPoint& p) {
                return view->toWidget(panels.gain.at(p.icmA, p.hfe));
            };
            bjtreport::GainPoint g = curve.front();
            double widest = -1;
            for (const bjtreport::GainPoint& p : curve) {
                double nearest = 1e300;
                for (const bjtreport::GainPoint& q : curve) {
                    if (&p == &q) continue;
                    const QPointF d = onScreen(p) - onScreen(q);
                    nearest = std::min(nearest, std::hypot(d.x(), d.y()));
                }
                if (nearest > widest) widest = nearest, g = p;
            }
            canvas = panels.gain.at(g.icmA, g.hfe);
            values = QString("IC %1 mA, hFE %2")
                         .arg(QString::number(g.icmA, 'f', 3), QString::number(g.hfe, 'f', 1));
        }
        // A pixel or two beside the point, as a hand puts the pointer.
        const QPoint at = (view->toWidget(canvas) + QPointF(1.6, -1.2)).toPoint();
        QTest::mouseMove(view, at);
        QTRY_VERIFY2(window->ReadoutLabel->text().startsWith(values),
                     qPrintable(window->ReadoutLabel->text() + " / " + values));
        QVERIFY(window->ReadoutLabel->text().contains(expected));
        // Far from every point (a corner of the widget) nothing is read.
        QTest::mouseMove(view, QPoint(2, 2));
        QTRY_COMPARE(window->ReadoutLabel->text(), QStringLiteral(" "));
    }

    void sweepThatCompletesWhileShownRefreshesIt() {
        makeWindowsOnTheBoard();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        Form2->GraficiEModello1->trigger();
        QVERIFY(window->sweeps().empty());
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(window->sweeps().size(), size_t(1));
        QVERIFY(window->sweeps()[0].record.has_value());
        QVERIFY2(window->Source->text().contains(
                     "misure-" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv"),
                 qPrintable(window->Source->text()));
        // The same record saved and given to bjt-report: the same model line.
        const QString saved = path("bench q7.csv");
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return saved; });
        Form2->SalvaMisure1->trigger();
        Form2->GraficiEModello1->trigger();
        QCOMPARE(window->modelLine(), printedModelLine({saved}));
        QVERIFY(window->modelLine().startsWith(".model bench_q7 NPN("));
        const size_t points = window->sweeps()[0].record->points.size();
        // Hidden, it is left alone; shown again from the menu it holds "Analisi 2" too.
        window->close();
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QCOMPARE(window->sweeps()[0].record->points.size(), points);
        Form2->GraficiEModello1->trigger();
        QCOMPARE(window->sweeps()[0].record->points.size(), points + 50);
        QVERIFY(window->Pages->isTabEnabled(window->Pages->indexOf(window->GainView)));
    }

    // A second run saved under another name: the window names, copies and compares the
    // record as that file, as bjt-report does for it.
    void windowFollowsTheLatestSave() {
        makeWindowsOnTheBoard();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QString saved;
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return saved; });
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        saved = path("runs/q1.csv");
        QVERIFY(QDir().mkpath(path("runs")));
        Form2->SalvaMisure1->trigger();
        Form2->GraficiEModello1->trigger();
        QCOMPARE(window->Source->text(), QStringLiteral("Misure del programma: q1.csv"));
        // The second run, shown as it ends, then saved under its own name.
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        saved = path("runs/q2.csv");
        Form2->SalvaMisure1->trigger();
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(window->Source->text(), QStringLiteral("Misure del programma: q2.csv"));
        QCOMPARE(window->modelNames(), QStringList{"q2"});
        QApplication::clipboard()->clear();
        QTest::mouseClick(window->CopiaModelloButton, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), printedModelLine({saved}));
        QVERIFY(window->modelLine().startsWith(".model q2 NPN("));
        QCOMPARE(window->Summary->toPlainText(), QString::fromUtf8(report({saved}).out));
        // Compared with the first run's file: both named, as bjt-report names them.
        platform::setOpenDialogHookForTests(
            [&](const platform::OpenDialogOptions&) { return path("runs/q1.csv"); });
        QTest::mouseClick(window->Confronta1, Qt::LeftButton);
        QCOMPARE(window->Source->text(), QStringLiteral("Misure del programma: q2.csv / q1.csv"));
        QCOMPARE(window->modelNames(), (QStringList{"q2", "q1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!window->modelPending(), kFitWait);
        QCOMPARE(window->Summary->toPlainText(),
                 QString::fromUtf8(report({saved, path("runs/q1.csv")}).out));
        // Saved once more while compared: the record takes the name, the file compared stays.
        saved = path("runs/q3.csv");
        Form2->SalvaMisure1->trigger();
        QCOMPARE(window->Source->text(), QStringLiteral("Misure del programma: q3.csv / q1.csv"));
        QCOMPARE(window->modelLine(), printedModelLine({saved}));
    }

    // Two files compared are named by their file names, with a folder only where the names
    // are alike.
    void compareNamesBothFilesShortly_data() {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown");
        QTest::newRow("other name") << "b.txt"
                                    << "a.txt / b.txt";
        QTest::newRow("same name, another folder") << "bench 2/a.txt"
                                                   << "%1/a.txt / bench 2/a.txt";
        QTest::newRow("the same file") << "a.txt"
                                       << "a.txt (1) / a.txt (2)";
    }
    void compareNamesBothFilesShortly() {
        QFETCH(QString, second);
        QFETCH(QString, shown);
        makeWindows();
        QVERIFY(QDir().mkpath(path("bench 2")));
        QVERIFY(QFile::exists(path("bench 2/a.txt")) ||
                QFile::copy(textFile, path("bench 2/a.txt")));
        QString error;
        QVERIFY(window->openFile(textFile, &error));
        QVERIFY2(window->compareWith(path(second), &error), qPrintable(error));
        shown.replace("%1", QFileInfo(dir->path()).fileName());
        QCOMPARE(window->Source->text(), shown);
        // The plots' legend names them so too: bjt-report draws the same canvas.
        QVERIFY2(window->exportTo(path("legend.svg"), &error), qPrintable(error));
        const QByteArray svg = contents(path("legend.svg"));
        for (const QString& name : shown.split(" / "))
            QVERIFY2(svg.contains(name.toHtmlEscaped().toUtf8()), qPrintable(name));
        QFile::remove(path("legend.svg"));
        for (const char* companion : {"legend-tabella.csv", "legend-analisi.json"})
            QFile::remove(path(companion));
    }

    // Under an Italian locale the window's numbers take the comma; its summary is bjt-report's
    // line for line, the files it writes keep the point.
    void numbersOnScreenInTheUsersSeparator_data() {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("record") << QStringList{recordFile};
        QTest::newRow("two results texts") << QStringList{textFile, text2File};
    }
    void numbersOnScreenInTheUsersSeparator() {
        QFETCH(QStringList, files);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        makeWindows();
        QString error;
        QVERIFY(window->openFile(files[0], &error));
        if (files.size() > 1) QVERIFY(window->compareWith(files[1], &error));
        QTRY_VERIFY_WITH_TIMEOUT(!window->modelPending(), kFitWait);
        const QStringList printed = QString::fromUtf8(report(files).out).split('\n');
        const QStringList shown = window->Summary->toPlainText().split('\n');
        QCOMPARE(shown.size(), printed.size());
        const QRegularExpression decimalPoint(QStringLiteral("(\\d)\\.(\\d)"));
        for (int i = 0; i < printed.size(); ++i) {
            // SPICE's own text keeps its points: the .model line, the defaults' values.
            const bool spice = printed[i].trimmed().startsWith(".model ") ||
                               printed[i].contains("valori predefiniti di SPICE");
            QString expected = printed[i];
            if (!spice) expected.replace(decimalPoint, QStringLiteral("\\1,\\2"));
            QCOMPARE(shown[i], expected);
        }
        QVERIFY(
            window->Summary->toPlainText().contains(QRegularExpression("VT = \\d+,\\d{3} mV")) ||
            window->Summary->toPlainText().contains(
                QRegularExpression("chi\\^2/gdl = \\d+,\\d\\d")));
        // The tables too, under Italian titles.
        QCOMPARE(window->StepsTable->horizontalHeaderItem(0)->text(), QStringLiteral("passo"));
        const int vbe = [&] {
            for (int c = 0; c < window->StepsTable->columnCount(); ++c)
                if (window->StepsTable->horizontalHeaderItem(c)->text() == "VBE/V") return c;
            return -1;
        }();
        QVERIFY(vbe >= 0);
        QVERIFY2(window->StepsTable->item(3, vbe)->text().contains(QRegularExpression("^0,\\d+$")),
                 qPrintable(window->StepsTable->item(3, vbe)->text()));
        QVERIFY(window->Warnings->toPlainText().contains(
            "Parametri ai valori predefiniti: " +
            bjtreport::heldDefaultsText(window->sweeps()[0])));
        QVERIFY(window->Warnings->toPlainText().contains("la tabella non li determina") ||
                window->Warnings->toPlainText().contains("la scheda non può polarizzare"));
        // The plots drawn on screen take the comma, those of the files the point.
        for (const QLocale& locale : {QLocale(QLocale::Italian, QLocale::Italy), QLocale::c()}) {
            QBuffer svg;
            svg.open(QIODevice::WriteOnly);
            QSvgGenerator generator;
            generator.setOutputDevice(&svg);
            QPainter p(&generator);
            bjtreport::drawPlots(p, window->sweeps(), locale);
            p.end();
            const bool comma =
                QString::fromUtf8(svg.data()).contains(QRegularExpression(">\\d+,\\d+"));
            QCOMPARE(comma, locale.decimalPoint() == QLatin1Char(','));
        }
        // The files exported keep the point, as bjt-report writes them.
        QVERIFY2(window->exportTo(path("it.svg"), &error), qPrintable(error));
        QCOMPARE(contents(path("it-analisi.json")), report(QStringList{"--json"} + files).out);
        QCOMPARE(contents(path("it.svg")), report(QStringList{"--plot", "-"} + files).out);
        for (const char* f : {"it.svg", "it-tabella.csv", "it-analisi.json"})
            QFile::remove(path(f));
    }

    // On X, where windows take the focus: a sweep that ends while the window is shown
    // refreshes it and leaves the main window the active one.
    // The record's data shows while its model is fitted on a worker; the model then completes
    // the window as bjt-report's summary has it.
    void dataShowsBeforeTheModel() {
        makeWindows();
        holdTheFits();
        QSignalSpy shown(window.get(), &ReportWindow::modelShown);
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        QVERIFY(window->modelPending());
        QCOMPARE(window->sweeps().size(), size_t(1));
        QVERIFY(!window->sweeps()[0].analysis.gummelPoon.ok());
        QCOMPARE(window->StepsTable->rowCount(), bjtreport::kSteps);
        QCOMPARE(window->Summary->toPlainText(),
                 QStringLiteral("Adattamento del modello in corso..."));
        window->resize(900, 640);
        QVERIFY(nonWhite(window->FamilyView->grab().toImage()) > 1000);
        // The window answers meanwhile: its events run while the worker is held.
        QApplication::processEvents();
        QCOMPARE(shown.count(), 0);
        fitsLetGo.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->modelPending(), kFitWait);
        QCOMPARE(shown.count(), 1);
        QVERIFY(window->sweeps()[0].analysis.gummelPoon.ok());
        QCOMPARE(window->Summary->toPlainText(), QString::fromUtf8(report({recordFile}).out));
        QVERIFY(!window->ModelTable->findItems("BF", Qt::MatchExactly).isEmpty());
    }

    // Copy and export wait for the model being fitted, the window's events running meanwhile,
    // and give the fitted one.
    void copyAndExportWaitForTheModel() {
        makeWindows();
        holdTheFits();
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        QVERIFY(window->modelPending());
        QTimer::singleShot(100, this, [this] { fitsLetGo.release(); });
        QApplication::clipboard()->clear();
        QTest::mouseClick(window->CopiaModelloButton, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), printedModelLine({recordFile}));
        QVERIFY(window->openFile(recordFile, &error));
        QVERIFY(window->modelPending());
        QTimer::singleShot(100, this, [this] { fitsLetGo.release(); });
        QVERIFY2(window->exportTo(path("waited.svg"), &error), qPrintable(error));
        QCOMPARE(contents(path("waited-analisi.json")), report({"--json", recordFile}).out);
        QCOMPARE(contents(path("waited.svg")), report({"--plot", "-", recordFile}).out);
        for (const char* f : {"waited.svg", "waited-tabella.csv", "waited-analisi.json"})
            QFile::remove(path(f));
    }

    // "Analisi 2" ends while the fit of "Analisi 1" runs: the new record shows at once, its fit
    // follows the one running, and only the newest model is shown.
    void sweepEndDuringAFitQueuesTheNext() {
        makeWindowsOnTheBoard();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        holdTheFits();
        QSignalSpy shown(window.get(), &ReportWindow::modelShown);
        Form2->GraficiEModello1->trigger();
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QCOMPARE(window->sweeps().size(), size_t(1));
        QVERIFY(window->modelPending());
        const size_t points = window->sweeps()[0].record->points.size();
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(window->sweeps()[0].record->points.size(), points + 50);
        QVERIFY(window->modelPending());
        QCOMPARE(shown.count(), 0);
        fitsLetGo.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(!window->modelPending(), kFitWait);
        QCOMPARE(shown.count(), 1);
        // The model of the record with both sweeps, as reading it whole gives it.
        const bjtreport::Sweep whole = bjtreport::readSweep(
            Form1->measurementRecord().text(QStringLiteral("bjt"), QDateTime::currentDateTimeUtc()),
            QStringLiteral("q.csv"));
        const bjtreport::GummelPoonFit& fit = window->sweeps()[0].analysis.gummelPoon;
        QCOMPARE(fit.points, whole.analysis.gummelPoon.points);
        QCOMPARE(bjtreport::spiceModelLine(fit, "Q"),
                 bjtreport::spiceModelLine(whole.analysis.gummelPoon, "Q"));
        // No result of the first fit arrives late.
        QTest::qWait(200);
        QCOMPARE(shown.count(), 1);
    }

    // A file opened while the fit of the one before runs: that fit's model is dropped, the
    // file's own shown, once.
    void theNewestModelWins() {
        makeWindows();
        holdTheFits();
        QSignalSpy shown(window.get(), &ReportWindow::modelShown);
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        QVERIFY(window->openFile(recordLostFile, &error));
        QVERIFY(window->modelPending());
        fitsLetGo.release(2);
        QTRY_VERIFY_WITH_TIMEOUT(!window->modelPending(), kFitWait);
        QCOMPARE(window->modelLine(), printedModelLine({recordLostFile}));
        QCOMPARE(window->Summary->toPlainText(), QString::fromUtf8(report({recordLostFile}).out));
        QTest::qWait(200);
        QCOMPARE(shown.count(), 1);
    }

    // The program closed while a fit runs: no crash, no hang, no fit left running after it.
    void closedWhileAFitRuns() {
        makeWindows();
        QString error;
        QVERIFY(window->openFile(recordFile, &error));
        QVERIFY(window->modelPending());
        QElapsedTimer closing;
        closing.start();
        window.reset();
        app.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kFitWait));
        QVERIFY2(closing.elapsed() < kFitWait, qPrintable(QString::number(closing.elapsed())));
    }

    void sweepEndLeavesTheActiveWindowAsItWas() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("on X only: run as tst_report_window_x11 under Xvfb");
        makeWindowsOnTheBoard();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        Form2->GraficiEModello1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(window->sweeps().size(), size_t(1));
        // Long enough for the window manager's answer to an activation to arrive.
        QTest::qWait(500);
        QVERIFY(window->isVisible());
        QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
    }

    // On X as a user works: Ctrl+G in the results window, a resize, Ctrl+Shift+C.
    void realWindowByTheKeyboard() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("on X only: run as tst_report_window_x11 under Xvfb");
        makeWindows();
        QString error;
        Form2->Show();
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QTest::keyClick(Form2->Memo1, Qt::Key_G, Qt::ControlModifier);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->openFile(recordFile, &error));
        const QString shots = QString::fromUtf8(BJT_SCREENSHOTS);
        QDir().mkpath(shots);
        QList<QImage> grabbed;
        for (const QSize size : {QSize(760, 520), QSize(1180, 820)}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            QTest::qWait(100);
            const QImage shot = window->grab().toImage();
            QVERIFY(shot.save(QString("%1/report_window_%2x%3.png")
                                  .arg(shots)
                                  .arg(size.width())
                                  .arg(size.height())));
            grabbed << window->FamilyView->grab().toImage();
        }
        // Redrawn at each size, not stretched: both full of the plot.
        QVERIFY(grabbed[1].width() > grabbed[0].width() + 300);
        QVERIFY(nonWhite(grabbed[0]) > 2000);
        QVERIFY(nonWhite(grabbed[1]) > nonWhite(grabbed[0]));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QApplication::clipboard()->clear();
        QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), printedModelLine({recordFile}));
        window->Pages->setCurrentWidget(window->InputView);
        QTest::qWait(100);
        window->grab().toImage().save(shots + "/report_window_input.png");
        window->Pages->setCurrentWidget(window->GainView);
        QTest::qWait(100);
        window->grab().toImage().save(shots + "/report_window_gain.png");
        window->Pages->setCurrentIndex(3);
        QTest::qWait(100);
        window->grab().toImage().save(shots + "/report_window_tables.png");
        // Compared with a second record and exported, by the buttons.
        platform::setOpenDialogHookForTests(
            [&](const platform::OpenDialogOptions&) { return recordLostFile; });
        QTest::mouseClick(window->Confronta1, Qt::LeftButton);
        QCOMPARE(window->sweeps().size(), size_t(2));
        window->Pages->setCurrentWidget(window->FamilyView);
        QTest::qWait(100);
        window->grab().toImage().save(shots + "/report_window_compared.png");
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return path("x11.svg"); });
        QTest::mouseClick(window->Esporta1, Qt::LeftButton);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        QCOMPARE(contents(path("x11-analisi.json")),
                 report({"--json", recordFile, recordLostFile}).out);
        QVERIFY(contents(path("x11.svg")).contains("<svg"));
    }
};

QTEST_MAIN(TestReportWindow)
#include "tst_report_window.moc"
