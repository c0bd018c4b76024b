// The series window on a board whose circuit is not the nominal one: with its calibration
// stored, each part is converted with the calibration's resistors and the supply the chip's
// reference gives at the part, and its figures are the card's own; the part file says which
// circuit it was converted with, the nominal one included.
#include <QtTest>
#include <cmath>

#include "link/calibration_file.h"
#include "matching/part_file.h"
#include "series/part_save.h"
#include "serieswin/series_window.h"
#include "serieswin/series_window_opener.h"
#include "tests/series/card_point.h"
#include "tests/support/file_bytes.h"
#include "tests/support/simulated_board_run.h"

namespace {
// The program's clock and the board this much faster than real time: the 500 ms reply wait is
// 100 real ms, more than a loaded machine's pseudo-terminal has held a command back.
constexpr double kFast = 5.0;
// The board's true parts, each well away from the nominal 5 V, 330 and 56000 ohm and 1.1 V.
constexpr double kSupply = 4.82, kRc = 341.0, kRb = 54300.0, kBandgap = 1.062;
}  // namespace

class TestSeriesCalibrated : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;
    std::unique_ptr<serieswin::SeriesWindowOpener> opener;

private slots:
    void cleanup() {
        opener.reset();
        app.reset();
        board.reset();
    }

    void convertedWithTheBoardsCircuit_data() {
        QTest::addColumn<bool>("calibrationStored");
        QTest::addColumn<bool>("answersReference");
        QTest::addColumn<double>("boardSupply");
        QTest::addColumn<QString>("circuit");
        QTest::addColumn<double>("supply");
        QTest::addRow("calibrated") << true << true << kSupply << "calibrated" << kSupply;
        // An older firmware: the calibration's resistors, the nominal supply (here the true one).
        QTest::addRow("reference unanswered")
            << true << false << 5.0 << "calibrated, nominal supply" << 5.0;
        QTest::addRow("not calibrated") << false << true << kSupply << "nominal" << 5.0;
    }
    void convertedWithTheBoardsCircuit() {
        QFETCH(bool, calibrationStored);
        QFETCH(bool, answersReference);
        QFETCH(double, boardSupply);
        QFETCH(QString, circuit);
        QFETCH(double, supply);
        bjtsim::CircuitParams circuitParams;
        circuitParams.supply = boardSupply;
        circuitParams.rc = kRc;
        circuitParams.rb = kRb;
        circuitParams.bandgap = kBandgap;
        circuitParams.answersBandgap = answersReference;
        startOnSimulatedBoard(kFast, circuitParams, &app, &board);
        if (QTest::currentTestFailed()) return;
        if (calibrationStored) {
            sweep::CircuitCalibration c;
            c.bandgapVolts = kBandgap;
            c.collectorOhms = kRc;
            c.baseOhms = kRb;
            c.supplyVolts = kSupply;
            // Stored without "Usa calibrazione": the series converts with it all the same.
            boardlink::writeCalibration(app->iniPath(), c, false);
        }
        opener = std::make_unique<serieswin::SeriesWindowOpener>(Form1);
        opener->open();
        SeriesWindow* window = opener->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString folder = app->dir.filePath("serie");
        window->folderEdit->setText(folder);
        window->soakSpin->setValue(1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->labelEdit, Qt::Key_F5);
        qInfo("%s", qPrintable(window->statusLine->text()));

        const QString path = series::partFilePath(folder, "Q1");
        matching::PartFile file;
        QString error;
        QVERIFY2(matching::parsePartFile(contents(path), path, &file, &error), qPrintable(error));
        QCOMPARE(file.circuit, circuit);
        QVERIFY2(std::abs(file.supplyV / supply - 1) < 0.002,
                 qPrintable(QString::number(file.supplyV)));
        QCOMPARE(file.collectorOhms, calibrationStored ? kRc : 330.0);
        QCOMPARE(file.baseOhms, calibrationStored ? kRb : 56000.0);
        QVERIFY(window->statusLine->text().contains(calibrationStored ? "circuito calibrato"
                                                                      : "circuito nominale"));

        const bjtsim::OperatingPoint truth = cards::cardAt(device::TransistorParams{}, 1e-3, 3.0);
        const double dHfe = file.part.hfe / (truth.ic / truth.ib) - 1;
        const double dVbe = file.part.vbeV - truth.vbe;
        qInfo("hFE %+.2f %%, VBE %+.2f mV against the card", 100 * dHfe, 1e3 * dVbe);
        if (calibrationStored) {
            QVERIFY(std::abs(dHfe) < 0.01);
            QVERIFY(std::abs(dVbe) < 1e-3);
        } else {
            // The nominal circuit on this board is several percent out, and the file says so.
            QVERIFY(std::abs(dHfe) > 0.02 || std::abs(dVbe) > 5e-3);
        }
    }
};

QTEST_MAIN(TestSeriesCalibrated)
#include "tst_series_calibrated.moc"
