// The figures and the model fitted from sweeps of the simulated board with transistors across
// the gain groups and Early voltages, read through its 10-bit converter with noise: the model
// must give back BF, NF and VAF, and VBE at every forward-active point.
#include <QtTest>
#include <cmath>

#include "device/model_at_base_current.h"
#include "report/analysis.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

class TestModelFit : public QObject {
    Q_OBJECT
private slots:
    void recoversTheTransistor_data();
    void recoversTheTransistor();
    void aLostReadingIsLeftOut_data();
    void aLostReadingIsLeftOut();
    void stepEarlyVoltageOfAnExactFlatRegion();
    void noDataGivesNoModel();
};

void TestModelFit::recoversTheTransistor_data() {
    QTest::addColumn<double>("is");
    QTest::addColumn<double>("bf");
    QTest::addColumn<double>("nf");
    QTest::addColumn<double>("vaf");
    QTest::addColumn<QString>("group");
    // NF from one whole-count VBE per step: where the steps' levels fall against the counts
    // decides how far off it lands. The board's own transistor, its converter dithered by the
    // noise at its input, comes out 5.9 % high.
    QTest::addColumn<double>("nfBound");  // relative
    QTest::newRow("A, VAF 30") << 2e-14 << 150.0 << 1.0 << 30.0 << "A" << 0.05;
    QTest::newRow("A, NF 1.05, VAF 120") << 8e-15 << 180.0 << 1.05 << 120.0 << "A" << 0.05;
    QTest::newRow("B, the board's own") << 1.8e-14 << 300.0 << 1.0 << 60.0 << "B" << 0.07;
    QTest::newRow("B, VAF 150") << 1e-14 << 380.0 << 1.02 << 150.0 << "B" << 0.05;
    QTest::newRow("C, VAF 90") << 3e-14 << 520.0 << 1.0 << 90.0 << "C" << 0.05;
    QTest::newRow("C, NF 1.08, VAF 40") << 1.5e-14 << 700.0 << 1.08 << 40.0 << "C" << 0.05;
}

void TestModelFit::recoversTheTransistor() {
    QFETCH(double, is);
    QFETCH(double, bf);
    QFETCH(double, nf);
    QFETCH(double, vaf);
    QFETCH(QString, group);
    QFETCH(double, nfBound);
    const ResultsTable t = testing::simulatedSweep(testing::transistorParams(is, bf, nf, vaf));
    const Analysis a = analyse(t);
    const ModelFit& m = a.model;
    QVERIFY(m.valid());
    QVERIFY2(std::fabs(m.bf / bf - 1) < 0.05, qPrintable(QString("BF %1").arg(m.bf)));
    QVERIFY2(std::fabs(m.nf / nf - 1) < nfBound, qPrintable(QString("NF %1").arg(m.nf)));
    QVERIFY2(std::fabs(m.vaf / vaf - 1) < 0.25, qPrintable(QString("VAF %1").arg(m.vaf)));
    QCOMPARE(a.group.name, group);

    int active = 0;
    for (const StepFigures& s : a.steps) {
        if (!s.active) {
            QVERIFY(!std::isfinite(s.vafV));
            continue;
        }
        ++active;
        // Every VBE reading where the forward law holds, back from its IB on the model's card
        // within 5 mV.
        const double modelVbe = device::modelAtIb(m.card, s.ibmA, kHfeVce).vbeV;
        QVERIFY2(std::fabs(modelVbe - s.vbeV) < 0.005,
                 qPrintable(
                     QString("step %1: %2 V against %3 V").arg(s.step).arg(modelVbe).arg(s.vbeV)));
        // hFE at VCE = 1 V as the transistor has it, within the IB reading's resolution: a
        // count (0.087 uA) and the text's last decimal (0.05 uA), and 1 % for the rest.
        const double trueHfe = bf * (1.0 + (kHfeVce - s.vbeV) / vaf);
        const double tolerance = (0.0873e-3 + 0.05e-3) / s.ibmA + 0.01;
        QVERIFY2(
            std::fabs(s.hfe / trueHfe - 1) < tolerance,
            qPrintable(QString("step %1: hFE %2, true %3").arg(s.step).arg(s.hfe).arg(trueHfe)));
    }
    QCOMPARE(m.vbePoints, active);
    for (const StepFigures& s : a.steps) QCOMPARE(s.flatLeftOut, 0);
    QVERIFY(active >= 3);
    QVERIFY(m.vbeWorstmV < 5.0);
}

void TestModelFit::aLostReadingIsLeftOut_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("point");
    // Where one reply of the five behind a point's IC never came: a fifth short.
    QTest::newRow("lowest step, mid flat") << 0 << 25;
    QTest::newRow("step 3, last point") << 3 << kPoints - 1;
    QTest::newRow("step 4, first flat point") << 4 << 35;
    QTest::newRow("step 5, eight flat points") << 5 << 46;
}

// One reading lost in a flat region is left out of that step's line and of the shared Early
// slope: the figures stay those of the clean table.
void TestModelFit::aLostReadingIsLeftOut() {
    QFETCH(int, step);
    QFETCH(int, point);
    const ResultsTable clean =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 300.0, 1.0, 60.0));
    ResultsTable lost = clean;
    QVERIFY(clean.vce(step, point) >= kFlatFromVce);
    lost.cell[point + 1][2 * step + 1] *= 0.8;
    const Analysis a = analyse(clean), b = analyse(lost);
    QVERIFY2(std::fabs(b.steps[size_t(step)].vafV / a.steps[size_t(step)].vafV - 1) < 0.1,
             qPrintable(QString("VAF %1 V, clean %2 V")
                            .arg(b.steps[size_t(step)].vafV)
                            .arg(a.steps[size_t(step)].vafV)));
    QVERIFY2(std::fabs(b.model.vaf / a.model.vaf - 1) < 0.02,
             qPrintable(QString("VAF %1 V, clean %2 V").arg(b.model.vaf).arg(a.model.vaf)));
    QVERIFY(std::fabs(b.model.bf / a.model.bf - 1) < 0.01);
    QCOMPARE(b.steps[size_t(step)].flatLeftOut, 1);
    QCOMPARE(b.steps[size_t(step)].flatPoints, a.steps[size_t(step)].flatPoints - 1);
}

// A step's Early voltage is SPICE's VAF, counted from VBC = 0: a flat region exactly on
// IC = A (1 + (VCE - VBE) / VAF), without noise, gives that VAF back at every active step.
void TestModelFit::stepEarlyVoltageOfAnExactFlatRegion() {
    const double vaf = 45.0;
    ResultsTable t = testing::simulatedSweep(testing::transistorParams(1.8e-14, 300.0, 1.0, 60.0));
    for (int step = 0; step < kSteps; ++step) {
        const double amplitude = 0.5 * (step + 1);  // mA at VBC = 0
        for (int point = 0; point < kPoints; ++point)
            if (t.vce(step, point) >= kFlatFromVce)
                t.cell[point + 1][2 * step + 1] =
                    amplitude * (1.0 + (t.vce(step, point) - t.vbe(step)) / vaf);
    }
    const Analysis a = analyse(t);
    int active = 0;
    for (const StepFigures& s : a.steps) {
        // A line through two points gives no Early voltage at all.
        if (!s.active || s.flatPoints < 3) continue;
        ++active;
        QCOMPARE(s.flatLeftOut, 0);
        QVERIFY2(std::fabs(s.vafV - vaf) < 1e-6,
                 qPrintable(QString("step %1 (VBE %2 V): VAF %3 V, the region's %4 V")
                                .arg(s.step)
                                .arg(s.vbeV)
                                .arg(s.vafV, 0, 'f', 6)
                                .arg(vaf)));
    }
    QVERIFY(active >= 3);
}

void TestModelFit::noDataGivesNoModel() {
    // A board that never answered: every reading zero.
    const Analysis a = analyse(ResultsTable{});
    QVERIFY(!a.model.valid());
    QCOMPARE(a.group.name, QString("-"));
    QVERIFY(spiceModelLine(a.model, "Q1").startsWith('*'));
    for (const StepFigures& s : a.steps) {
        QVERIFY(!s.active);
        QVERIFY(!std::isfinite(s.hfe));
    }
}

QTEST_APPLESS_MAIN(TestModelFit)
#include "tst_model_fit.moc"
