// The transistor's slopes with respect to its card's values against central differences of its
// currents, over the biases a fit meets: forward active, saturated, the knee and the Early
// factor on or off, the recombination diode on or off, at the card's own and at another
// temperature.
#include <QTest>
#include <cmath>

#include "device/transistor.h"

using device::CardSlopes;
using device::TransistorParams;

Q_DECLARE_METATYPE(TransistorParams)

namespace {

TransistorParams card(double ikf, double vaf, double ise) {
    TransistorParams p;
    p.is = 6.7e-15;
    p.bf = 416.0;
    p.br = 0.74;
    p.nf = 1.01;
    p.vaf = vaf;
    p.ikf = ikf;
    p.ise = ise;
    p.ne = 1.26;
    return p;
}

// Each value the slopes cover: how to move it on a card, and its slope in a CardSlopes.
struct Value {
    const char* name;
    double TransistorParams::*field;
    double CardSlopes::*slope;
};
const Value kValues[] = {
    {"IS", &TransistorParams::is, &CardSlopes::is},
    {"BF", &TransistorParams::bf, &CardSlopes::bf},
    {"BR", &TransistorParams::br, &CardSlopes::br},
    {"NF", &TransistorParams::nf, &CardSlopes::nf},
    {"ISE", &TransistorParams::ise, &CardSlopes::ise},
    {"NE", &TransistorParams::ne, &CardSlopes::ne},
    {"VAF", &TransistorParams::vaf, &CardSlopes::vaf},
    {"IKF", &TransistorParams::ikf, &CardSlopes::ikf},
    {"VT", &TransistorParams::vt, &CardSlopes::vt},
};

}  // namespace

class TestTransistorSlopes : public QObject {
    Q_OBJECT
private slots:
    void matchCentralDifferences_data();
    void matchCentralDifferences();
};

void TestTransistorSlopes::matchCentralDifferences_data() {
    QTest::addColumn<TransistorParams>("p");
    QTest::addColumn<double>("vbe");
    QTest::addColumn<double>("vbc");
    const TransistorParams full = card(0.067, 74.0, 6.7e-15);
    QTest::newRow("forward active, 1 mA") << full << 0.66 << -4.3;
    QTest::newRow("forward active, at the knee") << full << 0.80 << -2.0;
    QTest::newRow("low current, recombination") << full << 0.50 << -4.5;
    QTest::newRow("saturated") << full << 0.72 << 0.60;
    QTest::newRow("no knee") << card(0.0, 74.0, 6.7e-15) << 0.70 << -3.0;
    QTest::newRow("no Early effect") << card(0.067, 0.0, 6.7e-15) << 0.70 << -3.0;
    QTest::newRow("no recombination") << card(0.067, 74.0, 0.0) << 0.62 << 0.55;
    QTest::newRow("heated 30 K") << device::atTemperature(full, 55.0) << 0.64 << -4.0;
}

// A slope within a millionth of its difference quotient's scale: central differences at a
// relative step of 1e-5 leave an error of about 1e-10 of the current.
void TestTransistorSlopes::matchCentralDifferences() {
    QFETCH(TransistorParams, p);
    QFETCH(double, vbe);
    QFETCH(double, vbc);
    const device::TransistorSlopes s = device::npnSlopes(p, vbe, vbc);
    const device::TransistorCurrents at = device::npnCurrents(p, vbe, vbc);
    for (const Value& v : kValues) {
        const double x = p.*v.field;
        double wantIc = 0, wantIb = 0;
        if (x != 0.0) {
            const double h = 1e-5 * x;
            TransistorParams up = p, down = p;
            up.*v.field = x + h;
            down.*v.field = x - h;
            const device::TransistorCurrents a = device::npnCurrents(up, vbe, vbc);
            const device::TransistorCurrents b = device::npnCurrents(down, vbe, vbc);
            wantIc = (a.ic - b.ic) / (2 * h);
            wantIb = (a.ib - b.ib) / (2 * h);
        }
        // On the scale of what a whole value's change moves the currents by.
        const double scaleIc = std::fabs(at.ic) / std::fabs(x == 0.0 ? 1.0 : x);
        const double scaleIb = std::fabs(at.ib) / std::fabs(x == 0.0 ? 1.0 : x);
        const double gotIc = s.ic.*v.slope, gotIb = s.ib.*v.slope;
        QVERIFY2(std::fabs(gotIc - wantIc) <= 1e-6 * scaleIc,
                 qPrintable(QStringLiteral("dIC/d%1: %2, differences give %3")
                                .arg(QLatin1String(v.name))
                                .arg(gotIc, 0, 'g', 10)
                                .arg(wantIc, 0, 'g', 10)));
        QVERIFY2(std::fabs(gotIb - wantIb) <= 1e-6 * scaleIb,
                 qPrintable(QStringLiteral("dIB/d%1: %2, differences give %3")
                                .arg(QLatin1String(v.name))
                                .arg(gotIb, 0, 'g', 10)
                                .arg(wantIb, 0, 'g', 10)));
    }
}

QTEST_APPLESS_MAIN(TestTransistorSlopes)
#include "tst_transistor_slopes.moc"
