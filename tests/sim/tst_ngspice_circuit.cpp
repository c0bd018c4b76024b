// The simulated board's circuit against ngspice: the same full Gummel-Poon card in the same
// test circuit (VU -- 330 ohm -- collector, VI -- 56 kohm -- base, emitter to ground) must give
// the same DC solution at every duty pair of the sweep grid, saturated and low-current corners
// included: IC within 0.1 %, VBE within 0.1 mV.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "sim/circuit_model.h"
#include "sim/model_card.h"
#include "sweep/sweep_grid.h"

namespace {

// Cards as the makers publish them, pasted whole (capacitances and transit times included).
const char* const kBc547b =
    ".model BC547B NPN(IS=2.39E-14 NF=1.008 ISE=3.545E-15 NE=1.541 BF=294.3 IKF=0.1357\n"
    "+ VAF=63.2 NR=1.004 ISC=6.272E-14 NC=1.243 BR=7.946 IKR=0.1144 VAR=25.9 RB=1\n"
    "+ IRB=1.00E-06 RBM=1 RE=0.4683 RC=0.85 XTB=0 EG=1.11 XTI=3 CJE=1.358E-11 VJE=0.65\n"
    "+ MJE=0.3279 TF=4.391E-10 XTF=120 VTF=2.643 ITF=0.7495 PTF=0 CJC=3.728E-12\n"
    "+ VJC=0.3997 MJC=0.2955 XCJC=0.6193 TR=1.00E-32 CJS=0 VJS=0.75 MJS=0.333 FC=0.9579)";
const char* const k2n3904 =
    ".model Q2N3904 NPN(Is=6.734f Xti=3 Eg=1.11 Vaf=74.03 Bf=416.4 Ne=1.259 Ise=6.734f\n"
    "+ Ikf=66.78m Xtb=1.5 Br=.7371 Nc=2 Isc=0 Ikr=0 Rc=1 Cjc=3.638p Mjc=.3085 Vjc=.75\n"
    "+ Fc=.5 Cje=4.493p Mje=.2593 Vje=.75 Tr=239.5n Tf=301.2p Itf=.4 Vtf=4 Xtf=2 Rb=10\n"
    "+ Var=30 Re=0.5)";

double level(int duty) { return 5.0 * duty / 255.0; }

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

// The card has no TNOM: SPICE would take 27 C, the board takes 25 C, so ngspice is told so.
QString netlist(const QString& card, double celsius, const QVector<Pair>& at, const QString& out) {
    QString n = QStringLiteral("* the test circuit\n") + card + "\n";
    n += QStringLiteral(".options TEMP=%1 TNOM=25 RELTOL=1e-8 ABSTOL=1e-16 VNTOL=1e-10\n")
             .arg(celsius);
    n += "VU nu 0 DC 0\nVI ni 0 DC 0\nRC nu nc 330\nRB ni nb 56000\nQ1 nc nb 0 ";
    n += card.section(' ', 1, 1) + "\n.control\nset appendwrite\n";
    for (const Pair& p : at) {
        n += QStringLiteral("alter VU dc = %1\nalter VI dc = %2\nop\n")
                 .arg(level(p.vu), 0, 'g', 15)
                 .arg(level(p.vi), 0, 'g', 15);
        n += QStringLiteral("wrdata %1 v(nc) v(nb)\n").arg(out);
    }
    n += "quit\n.endc\n.end\n";
    return n;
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
    QTest::newRow("BC547B") << kBc547b << 25.0;
    QTest::newRow("2N3904") << k2n3904 << 25.0;
    // Away from TNOM the temperature laws count: IS with XTI and EG, the gains with XTB.
    QTest::newRow("2N3904 at 60 C") << k2n3904 << 60.0;
    QTest::newRow("BC547B at 0 C") << kBc547b << 0.0;
}

void TestNgspiceCircuit::sameSolutionAsNgspice() {
    QFETCH(QString, card);
    QFETCH(double, celsius);
    QVERIFY2(QByteArray(NGSPICE).size() > 0 && !QByteArray(NGSPICE).endsWith("NOTFOUND"),
             "ngspice is missing: tools/install_deps.sh installs it");
    bjtsim::CircuitParams params;
    params.noise = false;
    params.ambientC = celsius;
    std::string why;
    QVERIFY2(bjtsim::parseModelCard(card.toStdString(), &params.transistor, &why), why.c_str());
    const bjtsim::CircuitModel model(params);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QVector<Pair> at = pairs();
    const QString out = dir.filePath("op.txt");
    QFile cir(dir.filePath("circuit.cir"));
    QVERIFY(cir.open(QIODevice::WriteOnly));
    cir.write(netlist(card, celsius, at, out).toUtf8());
    cir.close();
    QProcess ng;
    ng.setWorkingDirectory(dir.path());
    ng.start(NGSPICE, {"-b", cir.fileName()});
    QVERIFY(ng.waitForFinished(60000));
    QVERIFY2(ng.exitStatus() == QProcess::NormalExit && ng.exitCode() == 0,
             ng.readAllStandardError().constData());

    QFile f(out);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QList<QByteArray> rows = f.readAll().trimmed().split('\n');
    QCOMPARE(rows.size(), at.size());
    double worstIc = 0, worstVbe = 0;
    for (int i = 0; i < at.size(); ++i) {
        // wrdata writes each vector beside its own scale: index, v(nc), index, v(nb).
        const QList<QByteArray> cols = rows[i].simplified().split(' ');
        QCOMPARE(cols.size(), 4);
        const double vc = cols[1].toDouble(), vb = cols[3].toDouble();
        const double ic = (level(at[i].vu) - vc) / 330.0;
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
