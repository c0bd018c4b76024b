// The closed loop: the .model fitted from a sweep, put into the test circuit in ngspice (330
// ohm, 56 kohm, the filtered PWM levels of every grid point), must give the collector current
// of the measured table at every point: RMS within 3 % and worst within 6 % of its full scale.
#include <QtTest>
#include <cmath>

#include "report/analysis.h"
#include "tests/support/ngspice_circuit.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

// Each row's transistor passes through the simulated sweep, the fit, the .model text and ngspice
// in turn, so a fault in any of these stages shows as a current error.
class TestNgspiceLoop : public QObject {
    Q_OBJECT
private slots:
    void modelReproducesTheSweep_data();
    void modelReproducesTheSweep();
};

void TestNgspiceLoop::modelReproducesTheSweep_data() {
    QTest::addColumn<double>("is");
    QTest::addColumn<double>("bf");
    QTest::addColumn<double>("nf");
    QTest::addColumn<double>("vaf");
    QTest::newRow("A, VAF 30") << 2e-14 << 150.0 << 1.0 << 30.0;
    QTest::newRow("B, the board's own") << 1.8e-14 << 300.0 << 1.0 << 60.0;
    QTest::newRow("B, VAF 150") << 1e-14 << 380.0 << 1.02 << 150.0;
    QTest::newRow("C, NF 1.08, VAF 40") << 1.5e-14 << 700.0 << 1.08 << 40.0;
}

void TestNgspiceLoop::modelReproducesTheSweep() {
    QFETCH(double, is);
    QFETCH(double, bf);
    QFETCH(double, nf);
    QFETCH(double, vaf);
    const ResultsTable measured =
        testing::simulatedSweep(testing::transistorParams(is, bf, nf, vaf));
    const Analysis a = analyse(measured);
    QVERIFY(a.model.valid());
    // ngspice gets the printed line, not the fitted numbers, so the rounding of the text counts in
    // the error too.
    const QString model = spiceModelLine(a.model, "QFIT");

    std::vector<ngspice::Drive> drives;
    // Steps outside, points inside: point 3 of step 2 lands at 2 * kPoints + 3, the index the
    // comparison below uses.
    for (int p = 0; p < kSteps; ++p)
        for (int j = 0; j < kPoints; ++j)
            drives.push_back({ngspice::level(collectorDuty(j)), ngspice::level(baseDuty(p))});
    QString error;
    const std::vector<ngspice::CircuitPoint> solved =
        ngspice::solveTestCircuit(model, 25.0, drives, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A mismatch returns from the test here, before solved is indexed without a bounds check.
    QCOMPARE(int(solved.size()), kSteps * kPoints);

    // One scale for all steps: at a full scale of 10 mA, a miss of 0.3 mA counts as 3 % at a 1 mA
    // point as well.
    double fullScale = 0;
    for (int p = 0; p < kSteps; ++p)
        for (int j = 0; j < kPoints; ++j) fullScale = std::max(fullScale, measured.ic(p, j));
    double sum = 0, worst = 0;
    for (int p = 0; p < kSteps; ++p) {
        for (int j = 0; j < kPoints; ++j) {
            const size_t i = size_t(p * kPoints + j);
            // Amperes to the table's mA.
            const double ic = solved[i].ic(drives[i]) * 1e3;
            const double e = (ic - measured.ic(p, j)) / fullScale * 100.0;
            sum += e * e;
            worst = std::max(worst, std::fabs(e));
        }
    }
    // A single bad point is diluted by the square root of the point count, hence the separate
    // bound on the worst.
    const double rms = std::sqrt(sum / (kSteps * kPoints));
    // Logged ahead of the checks, so a failing row still shows both figures and its model.
    qInfo("%s: IC of ngspice against the sweep: rms %.2f %%, worst %.2f %% of %.3f mA",
          qPrintable(model), rms, worst, fullScale);
    QVERIFY2(rms < 3.0, qPrintable(QString("rms %1 %").arg(rms)));
    QVERIFY2(worst < 6.0, qPrintable(QString("worst %1 %").arg(worst)));
}

QTEST_APPLESS_MAIN(TestNgspiceLoop)
#include "tst_ngspice_loop.moc"
