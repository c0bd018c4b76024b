// The window "Serie di misure" driven as a user drives it, on the simulated board with a batch
// of parts: opened by Ctrl+M, each part measured by F5 and saved in the folder, a part measured
// again only when the user agrees, a part removed or put in backwards and a board lost
// mid-series each named with nothing of the series lost.
#include <QDir>
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "matching/part_file.h"
#include "platform/tick_count.h"
#include "series/part_save.h"
#include "serieswin/series_window.h"
#include "serieswin/series_window_opener.h"
#include "sim/part_batch.h"
#include "sim/pty_board.h"
#include "tests/series/card_point.h"
#include "tests/support/app_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/question_answerer.h"
#include "tests/support/simulated_board_run.h"

namespace {
// The program's clock and the board run this much faster than real time, which shrinks the
// program's 500 ms reply wait to 500/kFast real ms. On a loaded machine the pseudo-terminal
// has held a command back for 100 ms, and a part is lost after three missed replies in a row:
// at 4 the three waits span 375 ms.
constexpr double kFast = 4.0;
constexpr uint32_t kBatchSeed = 29;
}  // namespace

class TestSeriesWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;
    std::unique_ptr<serieswin::SeriesWindowOpener> opener;
    std::vector<device::TransistorParams> batch;
    SeriesWindow* window = nullptr;
    QString folder;

    matching::PartFile partFile(const QString& label) {
        const QString path = series::partFilePath(folder, label);
        matching::PartFile file;
        QString error;
        file.part.hfe = -1;
        if (!QFile::exists(path)) return file;
        parsePartFile(contents(path), path, &file, &error);
        return file;
    }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = window->table->item(row, column);
        return item ? item->text() : QString();
    }
    // The window closed and opened again on the folder, as a user comes back to a series.
    void reopenOn(const QString& path) {
        opener.reset();
        opener = std::make_unique<serieswin::SeriesWindowOpener>(Form1);
        opener->open();
        window = opener->window();
        window->folderEdit->setText(path);
        window->loadFolder();
    }
    // The user's key for the part now in the socket; the measurement runs inside it.
    void pressF5() {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->labelEdit, Qt::Key_F5);
        qInfo("%s", qPrintable(window->statusLine->text()));
    }

private slots:
    void init() {
        batch = bjtsim::partBatch(kBatchSeed, device::TransistorParams{});
        bjtsim::CircuitParams circuit;
        circuit.transistor = batch[0];
        startOnSimulatedBoard(kFast, circuit, &app, &board);
        if (QTest::currentTestFailed()) return;
        opener = std::make_unique<serieswin::SeriesWindowOpener>(Form1);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::keyClick(Form1, Qt::Key_M, Qt::ControlModifier);
        window = opener->window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(window->windowTitle(), QString("Serie di misure"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        folder = app->dir.path() + "/serie";
        window->folderEdit->setText(folder);
    }
    void cleanup() {
        opener.reset();
        window = nullptr;
        app.reset();
        board.reset();
        platform::setTickSpeedForTests(1.0);
    }

    void partsMeasuredOneAfterAnother() {
        QCOMPARE(window->soakSpin->value(), 10);
        QCOMPARE(window->icSpin->value(), 1.0);
        QCOMPARE(window->vceSpin->value(), 3.0);
        QCOMPARE(window->labelEdit->text(), QString("Q1"));
        // A soak far longer than the rest of a part's measurement, for the first part.
        window->soakSpin->setValue(60);
        for (int k = 0; k < 3; ++k) {
            board->setTransistor(batch[k]);
            const uint32_t start = platform::GetTickCount();
            pressF5();
            // Held at the point for the soak before it was read.
            QVERIFY(platform::GetTickCount() - start >= (k == 0 ? 60000u : 10000u));
            window->soakSpin->setValue(10);
            const QString label = QString("Q%1").arg(k + 1);
            QCOMPARE(window->table->rowCount(), k + 1);
            QCOMPARE(cell(k, SeriesWindow::ColLabel), label);
            QCOMPARE(cell(k, SeriesWindow::ColMark), QString());
            const matching::PartFile file = partFile(label);
            QCOMPARE(file.seriesLabel, label);
            const bjtsim::OperatingPoint truth = cards::cardAt(batch[k], 1e-3, 3.0);
            const double hfe = truth.ic / truth.ib;
            qInfo("%s: hFE %.2f (card %.2f), VBE %.5f V (card %.5f)", qPrintable(label),
                  file.part.hfe, hfe, file.part.vbeV, truth.vbe);
            QVERIFY(std::abs(file.part.hfe / hfe - 1) < 0.01);
            QVERIFY(std::abs(file.part.vbeV - truth.vbe) < 1e-3);
            QCOMPARE(cell(k, SeriesWindow::ColHfe), QString::number(file.part.hfe, 'f', 1));
            QVERIFY(window->statusLine->text().contains("interpolati"));
            // Both drives back at 0 for the next part.
            QCOMPARE(board->duty(3), 0);
            QCOMPARE(board->duty(5), 0);
        }
        QCOMPARE(window->labelEdit->text(), QString("Q4"));

        // Nothing in the socket: named, kept as a part that failed.
        board->setTransistor(cards::emptySocket());
        pressF5();
        QCOMPARE(window->table->rowCount(), 4);
        QVERIFY(cell(3, SeriesWindow::ColMark).contains("nessuna parte"));
        QCOMPARE(cell(3, SeriesWindow::ColHfe), QString());
        QVERIFY(contents(series::partFilePath(folder, "Q4"))
                    .contains("\nfailed=no part in the socket\n"));

        const QString shot = QStringLiteral(BJT_SCREENSHOTS "/series_window.png");
        QDir().mkpath(QFileInfo(shot).path());
        QVERIFY(window->grab().save(shot));
        QVERIFY(
            Form1->grab().save(QStringLiteral(BJT_SCREENSHOTS "/main_window_series_button.png")));

        // Q2 again: its row stays unless the user agrees.
        const QString q2Before = cell(1, SeriesWindow::ColHfe);
        const QByteArray q2File = contents(series::partFilePath(folder, "Q2"));
        board->setTransistor(batch[5]);
        window->labelEdit->setText("Q2");
        {
            QuestionAnswerer no(QMessageBox::No);
            pressF5();
            QCOMPARE(no.asked, 1);
        }
        QCOMPARE(window->table->rowCount(), 4);
        QCOMPARE(cell(1, SeriesWindow::ColHfe), q2Before);
        QCOMPARE(contents(series::partFilePath(folder, "Q2")), q2File);
        {
            QuestionAnswerer yes(QMessageBox::Yes);
            pressF5();
            QCOMPARE(yes.asked, 1);
        }
        QCOMPARE(window->table->rowCount(), 4);
        const double hfe5 =
            cards::cardAt(batch[5], 1e-3, 3.0).ic / cards::cardAt(batch[5], 1e-3, 3.0).ib;
        QVERIFY(std::abs(partFile("Q2").part.hfe / hfe5 - 1) < 0.01);
        QCOMPARE(cell(1, SeriesWindow::ColHfe), QString::number(partFile("Q2").part.hfe, 'f', 1));
    }

    // Nothing is driven for a point the circuit cannot reach, nor with "On" ticked.
    void refusedBeforeAnythingMoves() {
        window->icSpin->setValue(10.0);
        pressF5();
        QVERIFY2(window->statusLine->text().startsWith("Punto di lavoro fuori portata"),
                 qPrintable(window->statusLine->text()));
        QCOMPARE(window->table->rowCount(), 0);
        window->icSpin->setValue(1.0);
        Form1->CheckBox1->setChecked(true);
        pressF5();
        QCOMPARE(window->statusLine->text(), QString("Togliere \"On\" prima di misurare."));
        QCOMPARE(window->table->rowCount(), 0);
        QVERIFY(!QFile::exists(series::partFilePath(folder, "Q1")));
    }

    // A part taken out mid-series and one put in backwards: each row marked with why, and
    // nothing of the series lost: the part before keeps its file and row, and the part after
    // is measured as well as any.
    void failedPartLosesNothing_data() {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QByteArray>("why");
        QTest::addRow("part removed")
            << false << "✗ nessuna parte nello zoccolo" << QByteArray("no part in the socket");
        QTest::addRow("part backwards") << true << "✗ guadagno insufficiente (parte inversa?)"
                                        << QByteArray("no gain: IC below the target");
    }
    void failedPartLosesNothing() {
        QFETCH(bool, backwards);
        QFETCH(QString, mark);
        QFETCH(QByteArray, why);
        window->soakSpin->setValue(1);
        pressF5();
        QCOMPARE(window->table->rowCount(), 1);
        const QByteArray q1 = contents(series::partFilePath(folder, "Q1"));
        QStringList q1Row;
        for (int column = 0; column < SeriesWindow::ColCount; ++column) q1Row << cell(0, column);
        QVERIFY(!q1Row[SeriesWindow::ColHfe].isEmpty());

        board->setTransistor(backwards ? cards::backwards(batch[1]) : cards::emptySocket());
        pressF5();
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(cell(1, SeriesWindow::ColLabel), QString("Q2"));
        QCOMPARE(cell(1, SeriesWindow::ColMark), mark);
        QCOMPARE(cell(1, SeriesWindow::ColHfe), QString());
        QVERIFY(contents(series::partFilePath(folder, "Q2")).contains("\nfailed=" + why));
        QCOMPARE(board->duty(3), 0);
        QCOMPARE(board->duty(5), 0);

        board->setTransistor(batch[2]);
        QCOMPARE(window->labelEdit->text(), QString("Q3"));
        pressF5();
        QCOMPARE(window->table->rowCount(), 3);
        QCOMPARE(cell(2, SeriesWindow::ColMark), QString());
        const bjtsim::OperatingPoint truth = cards::cardAt(batch[2], 1e-3, 3.0);
        QVERIFY(std::abs(partFile("Q3").part.hfe / (truth.ic / truth.ib) - 1) < 0.01);
        QVERIFY(std::abs(partFile("Q3").part.vbeV - truth.vbe) < 1e-3);
        QCOMPARE(contents(series::partFilePath(folder, "Q1")), q1);
        for (int column = 0; column < SeriesWindow::ColCount; ++column)
            QCOMPARE(cell(0, column), q1Row[column]);
    }

    void boardLostMidSeries() {
        pressF5();
        QCOMPARE(window->table->rowCount(), 1);
        QStringList q1Row;
        for (int column = 0; column < SeriesWindow::ColCount; ++column) q1Row << cell(0, column);
        const QByteArray q1 = contents(series::partFilePath(folder, "Q1"));
        QVERIFY(!q1.isEmpty());
        board->setTransistor(batch[1]);
        // Unplugged while the part soaks.
        QTimer::singleShot(300, [this] { board->closeLine(); });
        pressF5();
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(cell(1, SeriesWindow::ColLabel), QString("Q2"));
        QVERIFY2(cell(1, SeriesWindow::ColMark).contains("scheda persa"),
                 qPrintable(cell(1, SeriesWindow::ColMark)));
        QVERIFY(window->statusLine->text().contains("le parti già salvate restano"));
        QVERIFY(!QFile::exists(series::partFilePath(folder, "Q2")));
        QCOMPARE(contents(series::partFilePath(folder, "Q1")), q1);
        for (int column = 0; column < SeriesWindow::ColCount; ++column)
            QCOMPARE(cell(0, column), q1Row[column]);
        // The label stays for the part to be measured again.
        QCOMPARE(window->labelEdit->text(), QString("Q2"));
    }

    // With both analyses asked for, the part's record is kept beside its file, where the
    // grouping, which reads the series' folder alone, does not take it for another part.
    void sweepsKeptWithThePart() {
        window->sweepsCheck->setChecked(true);
        window->soakSpin->setValue(1);
        pressF5();
        QVERIFY2(window->statusLine->text().startsWith("Q1: hFE"),
                 qPrintable(window->statusLine->text()));
        QVERIFY(!window->statusLine->text().contains("Analisi non registrate"));
        const QByteArray record = contents(folder + "/registrazioni/Q1.csv");
        QVERIFY2(record.startsWith("# BJT measurement record\n"), record.left(80).constData());
        QVERIFY(record.contains("# sweep: 1 ") && record.contains("# sweep: 2 "));
        QVERIFY(Form1->measurementRecord().holds(1) && Form1->measurementRecord().holds(2));
        QVERIFY(partFile("Q1").part.hfe > 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Q1.txt"});
        QCOMPARE(board->duty(3), 0);
        QCOMPARE(board->duty(5), 0);
    }

    void fullDiskLosesNothing() {
        FullDisk disk(app->dir.path() + "/full", FullDisk::Kind::Hooked);
        folder = disk.path();
        window->folderEdit->setText(folder);
        pressF5();
        const QByteArray q1 = contents(series::partFilePath(folder, "Q1"));
        QVERIFY(q1.startsWith("BJT part 1\n"));
        const QString q1Hfe = cell(0, SeriesWindow::ColHfe);
        QVERIFY(!q1Hfe.isEmpty());
        QVERIFY(disk.fill());
        board->setTransistor(batch[1]);
        pressF5();
        QVERIFY2(window->statusLine->text().contains("Q2 non salvata: No space left on device"),
                 qPrintable(window->statusLine->text()));
        QVERIFY(window->statusLine->text().contains("Le parti già salvate restano"));
        QCOMPARE(cell(1, SeriesWindow::ColMark), QString("✗ non salvata"));
        QVERIFY(!QFile::exists(series::partFilePath(folder, "Q2")));
        QCOMPARE(window->labelEdit->text(), QString("Q2"));
        // Measured again on the full disk, Q1 keeps the file it had.
        window->labelEdit->setText("Q1");
        {
            QuestionAnswerer yes(QMessageBox::Yes);
            pressF5();
            QCOMPARE(yes.asked, 1);
        }
        QVERIFY(window->statusLine->text().contains("Q1 non salvata"));
        QCOMPARE(contents(series::partFilePath(folder, "Q1")), q1);
        // Its row stays as its file has it.
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(cell(0, SeriesWindow::ColHfe), q1Hfe);
        QCOMPARE(cell(0, SeriesWindow::ColMark), QString());
    }

    // Every part of the batch through the window, each held to its card, its file kept for
    // tst_series_grouping. One row a part, so that the shards spread the batch over the cores.
    void batchPart_data() {
        QTest::addColumn<int>("part");
        for (int k = 0; k < bjtsim::kBatchParts; ++k) QTest::addRow("Q%d", k + 1) << k;
    }
    void batchPart() {
        QFETCH(int, part);
        const auto k = size_t(part);
        const QString label = QString("Q%1").arg(part + 1);
        board->setTransistor(batch[k]);
        window->labelEdit->setText(label);
        const uint32_t start = platform::GetTickCount();
        pressF5();
        const uint32_t ticks = platform::GetTickCount() - start;
        const matching::PartFile file = partFile(label);
        // Kept for the batch's grouping, which reads the part files of every shard.
        const QString kept = QStringLiteral(BJT_SERIES_BATCH "/") + label + ".txt";
        QVERIFY(QDir().mkpath(BJT_SERIES_BATCH));
        QFile::remove(kept);
        QVERIFY2(QFile::copy(series::partFilePath(folder, label), kept),
                 qPrintable(label + " not saved: " + window->statusLine->text()));
        const bjtsim::OperatingPoint truth = cards::cardAt(batch[k], 1e-3, 3.0);
        const double hfe = truth.ic / truth.ib;
        const double dHfe = file.part.hfe / hfe - 1, dVbe = file.part.vbeV - truth.vbe;
        qInfo(
            "%s: IS %.3e BF %.1f | hFE %.2f card %.2f (%+.2f %%) | VBE %.5f card %.5f "
            "(%+.2f mV) | %.1f s of board time",
            qPrintable(label), batch[k].is, batch[k].bf, file.part.hfe, hfe, 100 * dHfe,
            file.part.vbeV, truth.vbe, 1e3 * dVbe, ticks / 1000.0);
        QVERIFY(std::abs(dHfe) < 0.01);
        QVERIFY(std::abs(dVbe) < 1e-3);
    }

    void earlierPartsOfTheFolderShown() {
        pressF5();
        pressF5();
        QCOMPARE(window->table->rowCount(), 2);
        reopenOn(folder);
        QCOMPARE(window->table->rowCount(), 2);
        QCOMPARE(cell(0, SeriesWindow::ColLabel), QString("Q1"));
        QCOMPARE(cell(1, SeriesWindow::ColLabel), QString("Q2"));
        // A part that failed is shown with its why.
        board->setTransistor(cards::emptySocket());
        window->labelEdit->setText("Q3");
        pressF5();
        reopenOn(folder);
        QCOMPARE(window->table->rowCount(), 3);
        QCOMPARE(cell(2, SeriesWindow::ColMark), QString("✗ no part in the socket"));
    }
};

QTEST_MAIN(TestSeriesWindow)
#include "tst_series_window.moc"
