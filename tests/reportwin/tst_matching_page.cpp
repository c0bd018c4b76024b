// The report window's page "Abbinamento" as the user meets it: a series' folder grouped with the
// figures bjt-report --match gives for the same folder and options, shown in the user's decimal
// separator; the refused files with why; a folder that cannot be read or holds no part; a new
// grouping asked for while one runs; the CSV and the sheet saved as the command saves them, and
// nothing replaced on a full disk. On X (under Xvfb) the page in the window, with a screenshot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <tuple>

#include "matching/grouping_json.h"
#include "matching/part_file.h"
#include "platform/error_box.h"
#include "platform/save_dialog.h"
#include "reportwin/matching_page.h"
#include "reportwin/report_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/program_run.h"
#include "tests/support/seeded_parts.h"
#include "tests/support/simulated_record.h"
#include "tests/support/simulated_sweep.h"
#include "tests/support/test_folder.h"

Q_DECLARE_METATYPE(FullDisk::Kind)

namespace {

using reportwin::MatchingPage;

constexpr int kWait = 60000;  // ms: a handful of part files groups in milliseconds

ProgramRun report(const QStringList& args) { return runProgram(BJT_REPORT, args); }

// A seeded series' part files at IC 1 mA, VCE 3 V, and one file that is neither a part nor a
// record.
void writeSeries(const TestFolder& dir, unsigned seed, int count) {
    for (const matching::Part& p : seeded::seededParts(seed, count, 1.2, 3)) {
        matching::PartFile f;
        f.part = p;
        f.icMa = 1;
        f.vceV = 3;
        f.ibUa = 1000 / p.hfe;
        f.ibSigmaUa = 0.01;
        QVERIFY(dir.writeFile(p.label + QStringLiteral(".txt"), matching::partFileText(f)));
    }
    QVERIFY(dir.writeFile(QStringLiteral("note.txt"), "parti comprate il 3 marzo\n"));
}

QJsonObject commandJson(const QStringList& args) {
    const ProgramRun run = report(QStringList{"--match"} + args + QStringList{"--json"});
    if (run.status != 0) qWarning("bjt-report: %s", run.err.constData());
    return QJsonDocument::fromJson(run.out).object();
}

void setFields(MatchingPage* page, const QString& folder, int sizeIndex, int n, double dvbe,
               double dhfe, double ic, double vce) {
    page->Cartella->setText(folder);
    page->Dimensione->setCurrentIndex(sizeIndex);
    page->DimensioneN->setValue(n);
    page->Dvbe->setValue(dvbe);
    page->Dhfe->setValue(dhfe);
    page->Ic->setValue(ic);
    page->Vce->setValue(vce);
}

// Clicks "Abbina" and waits for what it shows.
bool groupByTheButton(MatchingPage* page) {
    QSignalSpy shown(page, &MatchingPage::groupingShown);
    QTest::mouseClick(page->Abbina, Qt::LeftButton);
    return shown.wait(kWait) || shown.count() > 0;
}

QString cell(const QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

QString italian(double value, int decimals) {
    return QLocale(QLocale::Italian).toString(value, 'f', decimals);
}

}  // namespace

class TestMatchingPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TestFolder> series;
    QStringList errors;

private slots:
    void initTestCase() {
        // The user's decimal separator on screen is a comma here.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        series = std::make_unique<TestFolder>();
        writeSeries(*series, 29, 9);
        platform::setErrorBoxHookForTests([this](const QString& m) { errors << m; });
    }
    void init() { errors.clear(); }
    void cleanupTestCase() {
        platform::setErrorBoxHookForTests({});
        platform::setSaveDialogHookForTests({});
    }

    // The page's grouping is the command's, figure for figure, and its table shows them as
    // the summary prints them, with the user's separator; the refused file is named with why.
    void sameAsTheCommand_data() {
        QTest::addColumn<int>("sizeIndex");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("dvbe");
        QTest::addColumn<double>("dhfe");
        QTest::addColumn<double>("ic");  // 0: the series' own point
        QTest::addColumn<double>("vce");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("pairs, defaults") << 0 << 2 << 2.0 << 5.0 << 0.0 << 0.0 << QStringList{};
        QTest::newRow("triples, tight")
            << 1 << 2 << 1.5 << 3.5 << 0.0 << 0.0
            << QStringList{"--group", "3", "--dvbe", "1.5", "--dhfe", "3.5"};
        QTest::newRow("quads, loose, point given")
            << 2 << 2 << 4.0 << 10.0 << 1.0 << 3.0
            << QStringList{"--group", "4",    "--dvbe", "4",     "--dhfe",
                           "10",      "--ic", "1",      "--vce", "3"};
        QTest::newRow("groups of 5") << 3 << 5 << 5.0 << 12.0 << 0.0 << 0.0
                                     << QStringList{"--group", "5", "--dvbe", "5", "--dhfe", "12"};
    }
    void sameAsTheCommand() {
        QFETCH(int, sizeIndex);
        QFETCH(int, n);
        QFETCH(double, dvbe);
        QFETCH(double, dhfe);
        QFETCH(double, ic);
        QFETCH(double, vce);
        QFETCH(QStringList, options);
        MatchingPage page;
        setFields(&page, series->path(), sizeIndex, n, dvbe, dhfe, ic, vce);
        QVERIFY(groupByTheButton(&page));
        QVERIFY(page.shownReport().has_value());
        const QJsonObject expected = commandJson(QStringList{series->path()} + options);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(matching::matchJson(*page.shownReport()), expected);

        const QJsonArray groups = expected.value("groups").toArray();
        QVERIFY2(!groups.isEmpty(), "a case that groups nothing proves little");
        QCOMPARE(page.Gruppi->rowCount(), int(groups.size()));
        for (int g = 0; g < groups.size(); ++g) {
            const QJsonObject group = groups[g].toObject();
            QStringList labels;
            for (const QJsonValue& l : group.value("parts").toArray()) labels << l.toString();
            QCOMPARE(cell(page.Gruppi, g, 0), QString::number(g + 1));
            QCOMPARE(cell(page.Gruppi, g, 1), labels.join(' '));
            QCOMPARE(cell(page.Gruppi, g, 2), italian(group.value("dvbe_mV").toDouble(), 3));
            QCOMPARE(cell(page.Gruppi, g, 3), italian(group.value("dhfe_pct").toDouble(), 2));
        }
        QStringList left;
        for (const QJsonValue& l : expected.value("left_over").toArray()) left << l.toString();
        QCOMPARE(page.Avanzano->text(),
                 QStringLiteral("Avanzano (%1): %2")
                     .arg(left.size())
                     .arg(left.isEmpty() ? QStringLiteral("nessuna") : left.join(' ')));
        const QJsonArray refused = expected.value("refused").toArray();
        QCOMPARE(int(refused.size()), 1);
        QCOMPARE(page.Scartati->rowCount(), 1);
        QCOMPARE(cell(page.Scartati, 0, 0), refused[0].toObject().value("file").toString());
        QCOMPARE(cell(page.Scartati, 0, 1), refused[0].toObject().value("why").toString());
        QVERIFY(cell(page.Scartati, 0, 0).endsWith("note.txt"));
        QVERIFY(page.Stato->text().contains(QStringLiteral("IC 1 mA, VCE 3 V")));
        QVERIFY(page.EsportaCsv->isEnabled() && page.EsportaFoglio->isEnabled());
    }

    // Two whole records, near twins: their pair shows the distance of their output curves
    // beside it, the command's figures in the summary's format.
    void curveDistanceOfRecords() {
        TestFolder records;
        for (const auto& [name, is, bf] :
             {std::tuple{"A.csv", 1.8e-14, 300.0}, std::tuple{"B.csv", 1.85e-14, 306.0}}) {
            bjtsim::CircuitParams p = bjtreport::testing::transistorParams(is, bf, 1.0, 60);
            p.seed = 3;
            QVERIFY(records.writeFile(name, bjtreport::testing::simulatedRecord(p)));
        }
        MatchingPage page;
        setFields(&page, records.path(), 0, 2, 5, 10, 1, 3);
        QVERIFY(groupByTheButton(&page));
        const QJsonObject expected =
            commandJson({records.path(), "--dvbe", "5", "--dhfe", "10", "--ic", "1", "--vce", "3"});
        QCOMPARE(matching::matchJson(*page.shownReport()), expected);
        const QJsonArray groups = expected.value("groups").toArray();
        QCOMPARE(int(groups.size()), 1);
        const QJsonArray curves = groups[0].toObject().value("curves").toArray();
        QCOMPARE(int(curves.size()), 1);
        const QJsonObject c = curves[0].toObject();
        QVERIFY(c.value("points").toInt() > 100);
        QCOMPARE(cell(page.Gruppi, 0, 4),
                 QStringLiteral("%1-%2: scarto RMS %3 mA, tolto lo scarto medio %4 mA (%5 punti)")
                     .arg(c.value("parts")[0].toString(), c.value("parts")[1].toString(),
                          italian(c.value("curve_rms_mA").toDouble(), 4),
                          italian(c.value("curve_rms_offset_removed_mA").toDouble(), 4))
                     .arg(c.value("points").toInt()));
    }

    // What the user is told when there is nothing to group, and nothing can be exported.
    void nothingToGroup_data() {
        QTest::addColumn<QString>("folder");  // "@empty": a folder with no file
        QTest::addColumn<double>("ic");
        QTest::addColumn<double>("vce");
        QTest::addColumn<QString>("told");
        QTest::newRow("no folder")
            << QString() << 0.0 << 0.0 << QStringLiteral("Scegliere la cartella della serie");
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent/serie29") << 0.0 << 0.0
                                        << QStringLiteral(
                                               "Cartella non leggibile: "
                                               "/nonexistent/serie29");
        QTest::newRow("empty folder") << QStringLiteral("@empty") << 0.0 << 0.0
                                      << QStringLiteral("Nessuna parte nella cartella");
        QTest::newRow("IC without VCE") << QStringLiteral("@empty") << 1.0 << 0.0
                                        << QStringLiteral("IC e VCE vanno dati insieme");
    }
    void nothingToGroup() {
        QFETCH(QString, folder);
        QFETCH(double, ic);
        QFETCH(double, vce);
        QFETCH(QString, told);
        TestFolder empty;
        if (folder == QLatin1String("@empty")) folder = empty.path();
        MatchingPage page;
        // A grouping shown before: what follows replaces it or leaves it, never mixes.
        setFields(&page, series->path(), 0, 2, 2, 5, 0, 0);
        QVERIFY(groupByTheButton(&page));
        setFields(&page, folder, 0, 2, 2, 5, ic, vce);
        QSignalSpy shown(&page, &MatchingPage::groupingShown);
        QTest::mouseClick(page.Abbina, Qt::LeftButton);
        if (page.busy()) QVERIFY(shown.wait(kWait));
        QVERIFY2(page.Stato->text().startsWith(told), qPrintable(page.Stato->text()));
        QVERIFY(!page.busy());
        if (shown.isEmpty()) return;  // refused before it started: the grouping shown stays
        QCOMPARE(page.Gruppi->rowCount(), 0);
        QCOMPARE(page.Scartati->rowCount(), 0);
        QCOMPARE(page.EsportaCsv->isEnabled(), page.shownReport().has_value());
        QString error;
        if (!page.shownReport()) QVERIFY(!page.exportCsv(empty.filePath("x.csv"), &error));
    }

    // A second grouping asked for while the first runs: the first is cut short, its files not
    // read (here a FIFO no one writes to, on which a read would wait for ever), and dropped; the
    // second is shown, alone.
    void newestGroupingWins() {
        TestFolder first, other;
        writeSeries(first, 29, 6);
        const QByteArray fifo = first.filePath("zz-fifo").toLocal8Bit();
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        writeSeries(other, 7, 4);
        QSemaphore letGo;
        std::atomic_int started{0};
        MatchingPage::setWorkGateForTests([&] {
            ++started;
            letGo.tryAcquire(1, kWait);
        });
        const auto ungate = qScopeGuard([] { MatchingPage::setWorkGateForTests({}); });
        MatchingPage page;
        // Before the page's end, which waits for its worker: a reader left on the FIFO (a run
        // not cut short) gets its end of file.
        const auto unblock = qScopeGuard([&] {
            letGo.release(2);
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        QSignalSpy shown(&page, &MatchingPage::groupingShown);
        setFields(&page, first.path(), 0, 2, 2, 5, 0, 0);
        QTest::mouseClick(page.Abbina, Qt::LeftButton);
        QVERIFY(page.busy());
        QTRY_COMPARE(started.load(), 1);
        // The window answers meanwhile, and takes the next request.
        QTest::qWait(50);
        setFields(&page, other.path(), 0, 2, 3, 8, 0, 0);
        QTest::mouseClick(page.Abbina, Qt::LeftButton);
        letGo.release(2);
        QVERIFY(shown.wait(20000));
        QTest::qWait(100);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(started.load(), 2);
        QVERIFY(!page.busy());
        QCOMPARE(matching::matchJson(*page.shownReport()),
                 commandJson({other.path(), "--dvbe", "3", "--dhfe", "8"}));
    }

    // The CSV and the sheet from the buttons, byte for byte what the command writes.
    void exportsAsTheCommand() {
        TestFolder out;
        const ProgramRun run =
            report({"--match", series->path(), "--group", "3", "--dvbe", "1.5", "--csv",
                    out.filePath("cmd.csv"), "--sheet", out.filePath("cmd.png")});
        QCOMPARE(run.status, 0);
        MatchingPage page;
        setFields(&page, series->path(), 1, 2, 1.5, 5, 0, 0);
        QVERIFY(groupByTheButton(&page));
        QString asked;
        platform::setSaveDialogHookForTests([&](const platform::SaveDialogOptions& o) {
            return out.filePath(o.defaultSuffix == "csv" ? "page.csv" : asked);
        });
        QTest::mouseClick(page.EsportaCsv, Qt::LeftButton);
        asked = QStringLiteral("page.png");
        QTest::mouseClick(page.EsportaFoglio, Qt::LeftButton);
        asked = QStringLiteral("page.pdf");
        QTest::mouseClick(page.EsportaFoglio, Qt::LeftButton);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('|')));
        QCOMPARE(contents(out.filePath("page.csv")), contents(out.filePath("cmd.csv")));
        QVERIFY(contents(out.filePath("page.csv")).startsWith("group,label,"));
        const QImage sheet(out.filePath("page.png"));
        QVERIFY(!sheet.isNull());
        QCOMPARE(sheet, QImage(out.filePath("cmd.png")));
        QVERIFY(contents(out.filePath("page.pdf")).startsWith("%PDF"));
    }

    // A full disk: the old file stays byte for byte, and the error names the file.
    void fullDiskLeavesTheOldFile_data() {
        QTest::addColumn<FullDisk::Kind>("kind");
        QTest::addColumn<QString>("name");
        for (const FullDisk::Kind kind : {FullDisk::Kind::Mounted, FullDisk::Kind::Hooked}) {
            const char* k = kind == FullDisk::Kind::Mounted ? "tmpfs" : "hook";
            for (const char* name : {"gruppi.csv", "foglio.png", "foglio.pdf"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(k, name))) << kind << name;
        }
    }
    void fullDiskLeavesTheOldFile() {
        QFETCH(FullDisk::Kind, kind);
        QFETCH(QString, name);
        TestFolder base;
        FullDisk disk(base.filePath("full"), kind);
        const QString path = disk.filePath(name);
        const QByteArray old = "the old file\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        MatchingPage page;
        setFields(&page, series->path(), 0, 2, 2, 5, 0, 0);
        QVERIFY(groupByTheButton(&page));
        QVERIFY(disk.fill());
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return path; });
        QTest::mouseClick(name.endsWith(".csv") ? page.EsportaCsv : page.EsportaFoglio,
                          Qt::LeftButton);
        bjtFullDiskDisarm();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(name), qPrintable(errors[0]));
        QCOMPARE(contents(path), old);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files).filter(name).size(), 1);
    }

    // The page in the window "Analisi del transistor", on X as the user sees it.
    void pageInTheWindow() {
        AppFixture app;
        app.createWindows();
        ReportWindow window(Form1, Form2);
        QCOMPARE(window.Pages->tabText(window.Pages->indexOf(window.MatchingView)),
                 QStringLiteral("Abbinamento"));
        window.resize(980, 640);
        window.Show();
        window.Pages->setCurrentWidget(window.MatchingView);
        MatchingPage::setFolderDialogHookForTests([this] { return series->path(); });
        const auto unhook = qScopeGuard([] { MatchingPage::setFolderDialogHookForTests({}); });
        QSignalSpy shown(window.MatchingView, &MatchingPage::groupingShown);
        QTest::mouseClick(window.MatchingView->Sfoglia, Qt::LeftButton);
        QVERIFY(shown.wait(kWait) || shown.count() == 1);
        QVERIFY(window.MatchingView->Gruppi->rowCount() > 0);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QString shots = QString::fromUtf8(BJT_SCREENSHOTS);
        QDir().mkpath(shots);
        QVERIFY(window.grab().toImage().save(shots + "/report_window_matching.png"));
    }
};

QTEST_MAIN(TestMatchingPage)
#include "tst_matching_page.moc"
