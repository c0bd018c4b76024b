// The report window as the program builds it: not at the start, but when the results window's
// menu ("Grafici e modello...", Ctrl+G) first asks for it; that first use shows the program's
// record under its save name, later uses show the same window, and a sweep that ends while it
// is shown refreshes it.
#include <QAction>
#include <QApplication>
#include <QtTest>
#include <memory>

#include "platform/save_dialog.h"
#include "platform/tick_count.h"
#include "reportwin/report_window.h"
#include "reportwin/report_window_on_demand.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"

namespace {

constexpr double kFast = 20.0;  // program ticks per real millisecond

int reportWindowsBuilt() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets()) n += w->inherits("ReportWindow");
    return n;
}

}  // namespace

class TestReportWindowOnDemand : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { platform::setSaveDialogHookForTests({}); }

    void notBuiltUntilTheMenuAsks() {
        AppFixture app;
        app.createWindows();
        reportwin::ReportWindowOnDemand report(Form1, Form2);
        QVERIFY(!report.window());
        QCOMPARE(reportWindowsBuilt(), 0);
        Form2->GraficiEModello1->trigger();
        QVERIFY(report.window());
        QVERIFY(report.window()->isVisible());
        QCOMPARE(reportWindowsBuilt(), 1);
        // Closed and asked for again: the same window, shown again.
        ReportWindow* first = report.window();
        first->close();
        QVERIFY(!first->isVisible());
        Form2->GraficiEModello1->trigger();
        QCOMPARE(report.window(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(reportWindowsBuilt(), 1);
        QVERIFY2(app.errors.isEmpty(), qPrintable(app.errors.join('|')));
    }

    // A sweep saved before the window exists: its first showing has the record under the
    // saved name, and the next sweep's end refreshes it while shown.
    void firstUseShowsTheRecordAndFollowsTheSweeps() {
        platform::setTickSpeedForTests(kFast);
        AppFixture app;
        app.writeConnectedIni();
        bjtsim::PtyBoardOptions options;
        options.linkPath = app.boardPath().toStdString();
        options.timeScale = kFast;
        bjtsim::PtyBoard board(options);
        app.createWindows();
        reportwin::ReportWindowOnDemand report(Form1, Form2);
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        const QString saved = app.dir.path() + QStringLiteral("/q5.csv");
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return saved; });
        Form2->SalvaMisure1->trigger();
        QVERIFY(!report.window());

        Form2->GraficiEModello1->trigger();
        ReportWindow* window = report.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->sweeps().size(), size_t(1));
        QVERIFY(window->sweeps()[0].record.has_value());
        QCOMPARE(window->Source->text(), QStringLiteral("Misure del programma: q5.csv"));
        QCOMPARE(window->modelNames(), QStringList{"q5"});
        const size_t points = window->sweeps()[0].record->points.size();

        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        QVERIFY2(app.errors.isEmpty(), qPrintable(app.errors.join('|')));
        QCOMPARE(window->sweeps()[0].record->points.size(), points + 50);
    }
};

QTEST_MAIN(TestReportWindowOnDemand)
#include "tst_report_window_on_demand.moc"
