// The closed loop: the .model fitted from a sweep, put into the test circuit in ngspice (330
// ohm, 56 kohm, the filtered PWM levels of every grid point), must give the collector current
// of the measured table at every point: RMS within 3 % and worst within 6 % of its full scale.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "report/analysis.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

namespace {

// The PWM level after its filter, as the board gives it: duty / 255 of the 5 V supply.
double level(int duty) { return 5.0 * duty / 255.0; }

QString netlist(const QString& modelLine, const QString& dir) {
    QString n = QStringLiteral("* output characteristics of the test circuit\n");
    n += modelLine + "\n.options TEMP=25\n";
    n += "VU nu 0 DC 0\nVI ni 0 DC 0\nRC nu nc 330\nRB ni nb 56000\nQ1 nc nb 0 QFIT\n";
    n += ".control\n";
    for (int p = 0; p < kSteps; ++p) {
        // The stop lies between the last grid point and the next, so rounding cannot drop it.
        n += QStringLiteral("alter VI dc = %1\n").arg(level(baseDuty(p)), 0, 'g', 15);
        n += QStringLiteral("dc VU %1 %2 %1\n")
                 .arg(level(collectorDuty(0)), 0, 'g', 15)
                 .arg(level(collectorDuty(kPoints - 1)) + 0.5 * level(5), 0, 'g', 15);
        n += QStringLiteral("wrdata %1/step%2.txt v(nc)\n").arg(dir).arg(p);
    }
    n += "quit\n.endc\n.end\n";
    return n;
}

}  // namespace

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
    QVERIFY2(QByteArray(NGSPICE).size() > 0 && !QByteArray(NGSPICE).endsWith("NOTFOUND"),
             "ngspice is missing: tools/install_deps.sh installs it");
    const ResultsTable measured =
        testing::simulatedSweep(testing::transistorParams(is, bf, nf, vaf));
    const Analysis a = analyse(measured);
    QVERIFY(a.model.valid());
    const QString model = spiceModelLine(a.model, "QFIT");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile cir(dir.filePath("loop.cir"));
    QVERIFY(cir.open(QIODevice::WriteOnly));
    cir.write(netlist(model, dir.path()).toUtf8());
    cir.close();
    QProcess ng;
    ng.setWorkingDirectory(dir.path());
    ng.start(NGSPICE, {"-b", cir.fileName()});
    QVERIFY(ng.waitForFinished(60000));
    QVERIFY2(ng.exitStatus() == QProcess::NormalExit && ng.exitCode() == 0,
             ng.readAllStandardError().constData());

    double fullScale = 0;
    for (int p = 0; p < kSteps; ++p)
        for (int j = 0; j < kPoints; ++j) fullScale = std::max(fullScale, measured.ic(p, j));
    double sum = 0, worst = 0;
    for (int p = 0; p < kSteps; ++p) {
        QFile f(dir.filePath(QString("step%1.txt").arg(p)));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QList<QByteArray> rows = f.readAll().trimmed().split('\n');
        QCOMPARE(rows.size(), kPoints);
        for (int j = 0; j < kPoints; ++j) {
            const QList<QByteArray> cols = rows[j].simplified().split(' ');
            QCOMPARE(cols.size(), 2);
            const double vu = cols[0].toDouble(), vc = cols[1].toDouble();
            QVERIFY(std::fabs(vu - level(collectorDuty(j))) < 1e-6);
            const double ic = (vu - vc) / 330.0 * 1e3;
            const double e = (ic - measured.ic(p, j)) / fullScale * 100.0;
            sum += e * e;
            worst = std::max(worst, std::fabs(e));
        }
    }
    const double rms = std::sqrt(sum / (kSteps * kPoints));
    qInfo("%s: IC of ngspice against the sweep: rms %.2f %%, worst %.2f %% of %.3f mA",
          qPrintable(model), rms, worst, fullScale);
    QVERIFY2(rms < 3.0, qPrintable(QString("rms %1 %").arg(rms)));
    QVERIFY2(worst < 6.0, qPrintable(QString("worst %1 %").arg(worst)));
}

QTEST_APPLESS_MAIN(TestNgspiceLoop)
#include "tst_ngspice_loop.moc"
