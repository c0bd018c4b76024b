// The simulated board's circuit against ngspice: the same full Gummel-Poon card in the same
// test circuit (VU -- 330 ohm -- collector, VI -- 56 kohm -- base, emitter to ground) must give
// the same DC solution at every duty pair of the sweep grid, saturated and low-current corners
// included: IC within 0.1 %, VBE within 0.1 mV.
#include <QtTest>
#include <cmath>

#include "sim/circuit_model.h"
#include "sim/model_card.h"
#include "sweep/sweep_grid.h"
#include "tests/support/model_cards.h"
#include "tests/support/ngspice_circuit.h"

namespace {

struct Pair {
    int vu, vi;
};

// Every point of the grid, and the corners beyond it: the lowest drives, full drive.
QVector<Pair> pairs() {
    QVector<Pair> out;
    for (int s = 0; s < sweep::kSteps; ++s)
        for (int p = 0; p < sweep::kPoints; ++p)
            out.push_back({sweep::collectorDuty(p), sweep::baseDuty(s)});
    for (Pair extra : {Pair{1, 255}, Pair{5, 1}, Pair{255, 1}, Pair{255, 255}, Pair{2, 20}})
        out.push_back(extra);
    return out;
}

}  // namespace

class TestNgspiceCircuit : public QObject {
    Q_OBJECT
private slots:
    void sameSolutionAsNgspice_data();
    void sameSolutionAsNgspice();
};

void TestNgspiceCircuit::sameSolutionAsNgspice_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<double>("celsius");
    for (const cards::ModelCard& c : cards::kAll) QTest::newRow(c.part) << c.text << 25.0;
    // Away from TNOM the temperature laws count: IS with XTI and EG, the gains with XTB.
    QTest::newRow("2N3904 at 60 C") << cards::k2n3904.text << 60.0;
    QTest::newRow("BC547B at 0 C") << cards::kBc547b.text << 0.0;
}

void TestNgspiceCircuit::sameSolutionAsNgspice() {
    QFETCH(QString, card);
    QFETCH(double, celsius);
    bjtsim::CircuitParams params;
    params.noise = false;
    params.ambientC = celsius;
    std::string why;
    QVERIFY2(bjtsim::parseModelCard(card.toStdString(), &params.transistor, &why), why.c_str());
    const bjtsim::CircuitModel model(params);

    const QVector<Pair> at = pairs();
    std::vector<ngspice::Drive> drives;
    for (const Pair& p : at) drives.push_back({ngspice::level(p.vu), ngspice::level(p.vi)});
    QString error;
    const std::vector<ngspice::CircuitPoint> solved =
        ngspice::solveTestCircuit(card, celsius, drives, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(int(solved.size()), at.size());
    double worstIc = 0, worstVbe = 0;
    for (int i = 0; i < at.size(); ++i) {
        const double vb = solved[size_t(i)].vb;
        const double ic = solved[size_t(i)].ic(drives[size_t(i)]);
        const bjtsim::OperatingPoint op =
            model.operatingPoint(uint8_t(at[i].vu), uint8_t(at[i].vi));
        const QString where = QString(
                                  "VU duty %1, VI duty %2: IC %3 A here, %4 A in ngspice; "
                                  "VBE %5 V here, %6 V")
                                  .arg(at[i].vu)
                                  .arg(at[i].vi)
                                  .arg(op.ic, 0, 'g', 8)
                                  .arg(ic, 0, 'g', 8)
                                  .arg(op.vbe, 0, 'g', 8)
                                  .arg(vb, 0, 'g', 8);
        // ngspice's file has 9 digits, 0.15 nA of IC at 5 V: below a microampere the bound is
        // 1 nA.
        const double icError = std::fabs(op.ic - ic) / std::max(std::fabs(ic), 1e-6);
        QVERIFY2(icError < 1e-3, qPrintable(where));
        QVERIFY2(std::fabs(op.vbe - vb) < 1e-4, qPrintable(where));
        worstIc = std::max(worstIc, icError);
        worstVbe = std::max(worstVbe, std::fabs(op.vbe - vb));
    }
    qInfo("%d points: worst IC %.2g %%, worst VBE %.3g mV", int(at.size()), worstIc * 100,
          worstVbe * 1e3);
}

QTEST_GUILESS_MAIN(TestNgspiceCircuit)
#include "tst_ngspice_circuit.moc"
