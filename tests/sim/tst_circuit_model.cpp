// Physics of the simulated test circuit: output curves, current gain, VBE, solver robustness,
// the drive filters' settling and the converter.
#include <QTest>
#include <cmath>
#include <set>
#include <tuple>

#include "sim/circuit_model.h"

using bjtsim::CircuitModel;
using bjtsim::CircuitParams;
using bjtsim::OperatingPoint;

namespace {

CircuitParams quiet() {
    CircuitParams p;
    p.noise = false;
    return p;
}

}  // namespace

class TestCircuitModel : public QObject {
    Q_OBJECT
private slots:
    void outputCurveFlattens_data();
    void outputCurveFlattens();
    void activeGain_data();
    void activeGain();
    void vbeAtWorkingCurrents_data();
    void vbeAtWorkingCurrents();
    void wholeDutyGridSolves();
    void filterSettling_data();
    void filterSettling();
    void conversion_data();
    void conversion();
    void fixedChannels();
    void noiseIsSmallAndSeeded();
    void inputNoiseAveragesBelowACount_data();
    void inputNoiseAveragesBelowACount();
    void selfHeating();
    void cardAtItsOwnTemperature();
    void stepMovesACardAsTheLawDoes_data();
    void stepMovesACardAsTheLawDoes();
    void stepFitsOnlyWhatItWasMadeFor();
};

void TestCircuitModel::outputCurveFlattens_data() {
    QTest::addColumn<int>("dutyVI");
    for (int d : {40, 60, 100, 150}) QTest::newRow(qPrintable(QString("VI duty %1").arg(d))) << d;
}

// Sweeping VU at a fixed base drive: IC rises steeply in saturation, then stays nearly constant
// (only the Early slope) once VCE is above about 0.2 V.
void TestCircuitModel::outputCurveFlattens() {
    QFETCH(int, dutyVI);
    const CircuitModel m(quiet());
    const OperatingPoint top = m.operatingPoint(255, uint8_t(dutyVI));
    QVERIFY(top.vce > 0.5);
    double previousIc = -1.0;
    int flatPoints = 0;
    int saturatedPoints = 0;
    for (int dutyVU = 0; dutyVU <= 255; ++dutyVU) {
        const OperatingPoint op = m.operatingPoint(uint8_t(dutyVU), uint8_t(dutyVI));
        QVERIFY2(op.ic >= previousIc, qPrintable(QString("IC falls at VU duty %1").arg(dutyVU)));
        previousIc = op.ic;
        if (op.vce >= 0.25) {
            ++flatPoints;
            // Early effect with VAF = 60 V: a few percent over the whole range, never more.
            QVERIFY2(op.ic > 0.9 * top.ic && op.ic <= top.ic,
                     qPrintable(QString("VCE %1 IC %2 mA").arg(op.vce).arg(op.ic * 1e3)));
        }
        if (op.vce < 0.05 && dutyVU > 0) {
            ++saturatedPoints;
            QVERIFY2(op.ic < 0.5 * top.ic, qPrintable(QString("VCE %1").arg(op.vce)));
        }
    }
    QVERIFY(flatPoints >= 10);
    QVERIFY(saturatedPoints >= 1);
}

void TestCircuitModel::activeGain_data() {
    QTest::addColumn<int>("dutyVU");
    QTest::addColumn<int>("dutyVI");
    QTest::newRow("small IB") << 255 << 40;
    QTest::newRow("medium IB") << 255 << 80;
    QTest::newRow("large IB") << 255 << 130;
    QTest::newRow("low VU") << 80 << 45;
}

// In the active region IC is hFE times IB, hFE close to BF (a little above, by the Early effect).
void TestCircuitModel::activeGain() {
    QFETCH(int, dutyVU);
    QFETCH(int, dutyVI);
    const CircuitModel m(quiet());
    const OperatingPoint op = m.operatingPoint(uint8_t(dutyVU), uint8_t(dutyVI));
    QVERIFY2(op.vce > 0.3, qPrintable(QString::number(op.vce)));
    QVERIFY(op.ib > 1e-6);
    const double bf = m.params().transistor.bf;
    const double hfe = op.ic / op.ib;
    QVERIFY2(hfe > 0.95 * bf && hfe < 1.1 * bf, qPrintable(QString::number(hfe)));
}

void TestCircuitModel::vbeAtWorkingCurrents_data() {
    QTest::addColumn<int>("dutyVI");
    for (int d : {60, 100, 150, 200, 255}) QTest::newRow(qPrintable(QString::number(d))) << d;
}

void TestCircuitModel::vbeAtWorkingCurrents() {
    QFETCH(int, dutyVI);
    const CircuitModel m(quiet());
    const OperatingPoint op = m.operatingPoint(255, uint8_t(dutyVI));
    QVERIFY2(op.vbe > 0.6 && op.vbe < 0.72, qPrintable(QString::number(op.vbe)));
}

// Every pair of duties gives a finite operating point that satisfies both node equations with
// the transistor's own currents, inside the rails.
void TestCircuitModel::wholeDutyGridSolves() {
    const CircuitModel m(quiet());
    const device::TransistorParams& t = m.params().transistor;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const OperatingPoint op = m.operatingPoint(uint8_t(a), uint8_t(b));
            const QString where = QString("duties %1, %2").arg(a).arg(b);
            QVERIFY2(std::isfinite(op.vce) && std::isfinite(op.vbe) && std::isfinite(op.ic) &&
                         std::isfinite(op.ib),
                     qPrintable(where));
            QVERIFY2(op.vce >= -1e-9 && op.vce <= std::fmax(op.vu, op.vi) + 1e-9,
                     qPrintable(where));
            QVERIFY2(op.vbe >= -1e-9 && op.vbe <= op.vi + 1e-9, qPrintable(where));
            const device::TransistorCurrents c = device::npnCurrents(t, op.vbe, op.vbe - op.vce);
            QVERIFY2(std::fabs(c.ic - op.ic) <= 1e-6 * std::fabs(op.ic) + 1e-11, qPrintable(where));
            QVERIFY2(std::fabs(c.ib - op.ib) <= 1e-6 * std::fabs(op.ib) + 1e-11, qPrintable(where));
        }
    }
}

void TestCircuitModel::filterSettling_data() {
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("fromDuty");
    QTest::addColumn<int>("toDuty");
    QTest::addColumn<int>("otherDuty");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("settled");
    QTest::newRow("collector up, 100 ms") << 3 << 0 << 255 << 150 << 100 << true;
    QTest::newRow("collector down, 100 ms") << 3 << 255 << 0 << 150 << 100 << true;
    QTest::newRow("collector up, 10 ms") << 3 << 0 << 255 << 150 << 10 << false;
    QTest::newRow("base up, 500 ms") << 5 << 0 << 255 << 255 << 500 << true;
    QTest::newRow("base down, 500 ms") << 5 << 255 << 40 << 255 << 500 << true;
    QTest::newRow("base up, 100 ms") << 5 << 0 << 255 << 255 << 100 << false;
    QTest::newRow("base up, 10 ms") << 5 << 0 << 255 << 255 << 10 << false;
}

// After a full-scale step, every channel is within one count of its final value once the wait
// is long enough; a short wait leaves the stepped drive visibly off.
void TestCircuitModel::filterSettling() {
    QFETCH(int, pin);
    QFETCH(int, fromDuty);
    QFETCH(int, toDuty);
    QFETCH(int, otherDuty);
    QFETCH(int, waitMs);
    QFETCH(bool, settled);
    CircuitModel m(quiet());
    const int otherPin = pin == 3 ? 5 : 3;
    m.setDuty(pin, uint8_t(fromDuty), 0.0);
    m.setDuty(otherPin, uint8_t(otherDuty), 0.0);
    const double tStep = 10.0;  // both filters long settled
    m.setDuty(pin, uint8_t(toDuty), tStep);
    const double t = tStep + waitMs / 1000.0;
    const OperatingPoint final = pin == 3 ? m.operatingPoint(uint8_t(toDuty), uint8_t(otherDuty))
                                          : m.operatingPoint(uint8_t(otherDuty), uint8_t(toDuty));
    const int driven = pin == 3 ? bjtsim::ChannelVU : bjtsim::ChannelVI;
    for (int ch = 0; ch < 4; ++ch) {
        const int off = int(m.adcCount(ch, t)) - int(m.countOf(bjtsim::channelVolts(final, ch)));
        if (settled) {
            QVERIFY2(std::abs(off) <= 1,
                     qPrintable(QString("channel %1 off by %2").arg(ch).arg(off)));
        } else if (ch == driven) {
            QVERIFY2(std::abs(off) > 20,
                     qPrintable(QString("channel %1 off by %2").arg(ch).arg(off)));
        }
    }
}

void TestCircuitModel::conversion_data() {
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("count");
    QTest::newRow("0 V") << 0.0 << 0;
    QTest::newRow("1 V") << 1.0 << 205;
    QTest::newRow("half rounds up") << 2.5 << 512;
    QTest::newRow("full scale") << 5.0 << 1023;
    QTest::newRow("below ground") << -0.3 << 0;
    QTest::newRow("above reference") << 5.2 << 1023;
}

void TestCircuitModel::conversion() {
    QFETCH(double, volts);
    QFETCH(int, count);
    const CircuitModel m(quiet());
    QCOMPARE(int(m.countOf(volts)), count);
}

void TestCircuitModel::fixedChannels() {
    CircuitModel m(quiet());
    m.setDuty(3, 200, 0.0);
    m.setDuty(5, 200, 0.0);
    QCOMPARE(int(m.adcCount(4, 1.0)), 0);
    QCOMPARE(int(m.adcCount(5, 1.0)), 1023);
    QCOMPARE(m.voltage(6, 1.0), 0.0);
    // Pins other than 3 and 5 do not touch the circuit.
    CircuitModel other(quiet());
    other.setDuty(3, 200, 0.0);
    other.setDuty(5, 200, 0.0);
    other.setDuty(6, 255, 0.5);
    for (int ch = 0; ch < 4; ++ch) QCOMPARE(other.voltage(ch, 1.0), m.voltage(ch, 1.0));
}

// Noise added to the rounded count stays within one count of the clean conversion, takes every
// value in that range, and follows the seed.
void TestCircuitModel::noiseIsSmallAndSeeded() {
    CircuitParams p;
    p.noiseAt = bjtsim::AdcNoise::Output;
    p.seed = 7;
    CircuitModel a(p), b(p);
    p.seed = 8;
    CircuitModel c(p);
    for (CircuitModel* m : {&a, &b, &c}) m->setDuty(3, 128, 0.0);
    const int clean = a.countOf(a.voltage(0, 1.0));
    std::set<int> seen;
    bool cDiffers = false;
    for (int i = 0; i < 300; ++i) {
        const int va = a.adcCount(0, 1.0);
        QCOMPARE(va, int(b.adcCount(0, 1.0)));
        cDiffers = cDiffers || va != int(c.adcCount(0, 1.0));
        QVERIFY(std::abs(va - clean) <= 1);
        seen.insert(va);
    }
    QCOMPARE(int(seen.size()), 3);
    QVERIFY(cDiffers);
}

void TestCircuitModel::inputNoiseAveragesBelowACount_data() {
    QTest::addColumn<int>("duty");
    QTest::addColumn<bool>("asked");  // noise at the input asked for; else the default converter's
    // 128 sits near the middle between two counts, 100 near a count, 1 just above zero.
    for (int d : {128, 100, 37, 250})
        QTest::newRow(qPrintable(QString("duty %1").arg(d))) << d << true;
    QTest::newRow("duty 128, the default converter") << 128 << false;
    QTest::newRow("duty 100, the default converter") << 100 << false;
}

// Noise at the converter's input, before rounding: every reading is within a count of the clean
// one, its spread is about half a count RMS, and the average of many readings finds the voltage
// between two counts, which rounding alone would hide. A 5-sample average still moves by a
// fifth of a count from one to the next. The converter has it so unless told otherwise.
void TestCircuitModel::inputNoiseAveragesBelowACount() {
    QFETCH(int, duty);
    QFETCH(bool, asked);
    CircuitParams p;
    if (asked) p.noiseAt = bjtsim::AdcNoise::Input;
    p.seed = 11;
    CircuitModel m(p), again(p);
    m.setDuty(3, uint8_t(duty), 0.0);
    again.setDuty(3, uint8_t(duty), 0.0);
    const double exact = m.voltage(0, 1.0) / p.supply * bjtsim::kAdcMax;
    const int clean = m.countOf(m.voltage(0, 1.0));
    constexpr int kRuns = 200, kLong = 250;
    double worstLong = 0, sumSq = 0, fiveSq = 0, longSq = 0;
    for (int run = 0; run < kRuns; ++run) {
        double sum = 0, five = 0;
        for (int i = 0; i < kLong; ++i) {
            const int c = m.adcCount(0, 1.0);
            QCOMPARE(c, int(again.adcCount(0, 1.0)));
            QVERIFY(std::abs(c - clean) <= 1);
            sum += c;
            sumSq += (c - exact) * (c - exact);
            if (i < 5) five += c;
        }
        worstLong = std::max(worstLong, std::fabs(sum / kLong - exact));
        longSq += (sum / kLong - exact) * (sum / kLong - exact);
        fiveSq += (five / 5 - exact) * (five / 5 - exact);
    }
    const double rms = std::sqrt(sumSq / (kRuns * kLong));
    const double fiveRms = std::sqrt(fiveSq / kRuns);
    const double longRms = std::sqrt(longSq / kRuns);
    qInfo(
        "count %.3f: reading RMS %.3f; mean of 5 off by %.3f RMS, of 250 by %.3f RMS, %.3f "
        "worst",
        exact, rms, fiveRms, longRms, worstLong);
    QVERIFY2(rms > 0.35 && rms < 0.6, qPrintable(QString::number(rms)));
    QVERIFY2(longRms < 0.06, qPrintable(QString::number(longRms)));
    QVERIFY2(worstLong < 0.2, qPrintable(QString::number(worstLong)));
    QVERIFY2(fiveRms > 0.1 && fiveRms < 0.35, qPrintable(QString::number(fiveRms)));
}

// The junction heats by its dissipation through a first-order RC on the circuit's clock: after
// one time constant about 63 % of the way, after many at the temperature the steady state
// holds, and the transistor's currents follow (a gain that rises with temperature, XTB 1.5).
void TestCircuitModel::selfHeating() {
    CircuitParams p = quiet();
    p.transistor.xtb = 1.5;
    p.thermalRth = 400.0;
    p.thermalTau = 3.0;
    CircuitModel m(p);
    m.setDuty(3, 255, 0.0);
    m.setDuty(5, 100, 0.0);
    const OperatingPoint cold = m.operatingPointAt(0.5);
    const OperatingPoint steady = m.operatingPoint(255, 100);
    const double finalRise = p.thermalRth * bjtsim::dissipation(steady);
    QVERIFY2(finalRise > 5.0, qPrintable(QString::number(finalRise)));
    m.voltage(1, 3.0);
    const double atTau = m.junctionCelsius() - p.ambientC;
    QVERIFY2(atTau > 0.55 * finalRise && atTau < 0.7 * finalRise,
             qPrintable(QString("%1 of %2 K").arg(atTau).arg(finalRise)));
    m.voltage(1, 40.0);
    QVERIFY(std::fabs(m.junctionCelsius() - p.ambientC - finalRise) < 0.01);
    const OperatingPoint hot = m.operatingPointAt(40.0);
    QVERIFY(std::fabs(hot.ic - steady.ic) < 1e-9);
    QVERIFY2(hot.ic > cold.ic * 1.01, qPrintable(QString("%1 %2").arg(hot.ic).arg(cold.ic)));
    QVERIFY(hot.vbe < cold.vbe - 0.005);
    // Off, nothing moves: the default board keeps its junction at ambient.
    CircuitModel still(quiet());
    still.setDuty(3, 255, 0.0);
    still.setDuty(5, 100, 0.0);
    still.voltage(1, 40.0);
    QCOMPARE(still.junctionCelsius(), 25.0);
}

// A card run at its own TNOM is the card itself; away from it IS rises about 15 % per kelvin
// near room temperature, as SPICE's XTI/EG law has it.
void TestCircuitModel::cardAtItsOwnTemperature() {
    const device::TransistorParams card;
    const device::TransistorParams same = device::atTemperature(card, card.tnomC);
    QCOMPARE(same.is, card.is);
    QCOMPARE(same.vt, card.vt);
    const device::TransistorParams warmer = device::atTemperature(card, card.tnomC + 1.0);
    QVERIFY2(warmer.is / card.is > 1.13 && warmer.is / card.is < 1.18,
             qPrintable(QString::number(warmer.is / card.is)));
    QCOMPARE(warmer.bf, card.bf);
}

namespace {

// SPICE's temperature laws written out as its manual gives them.
device::TransistorParams lawAt(const device::TransistorParams& card, double celsius) {
    const double t = celsius + 273.15, tnom = card.tnomC + 273.15;
    device::TransistorParams p = card;
    p.vt = 1.380649e-23 * t / 1.602176634e-19;
    p.tnomC = celsius;
    const double ratlog = std::log(t / tnom);
    const double factlog = (t / tnom - 1.0) * card.eg / p.vt + card.xti * ratlog;
    const double bfactor = std::exp(ratlog * card.xtb);
    p.is = card.is * std::exp(factlog);
    p.bf = card.bf * bfactor;
    p.br = card.br * bfactor;
    p.ise = card.ise * std::exp(factlog / card.ne) / bfactor;
    p.isc = card.isc * std::exp(factlog / card.nc) / bfactor;
    return p;
}

}  // namespace

// One step worked out for a temperature moves cards that differ in their own values (as a
// fit's Jacobian columns do) each exactly as the laws do, recombination diodes and gain
// exponent included, with its factors kept or not.
void TestCircuitModel::stepMovesACardAsTheLawDoes_data() {
    QTest::addColumn<double>("ise");
    QTest::addColumn<double>("isc");
    QTest::addColumn<double>("xtb");
    QTest::addColumn<double>("celsius");
    QTest::newRow("plain card, warmer") << 0.0 << 0.0 << 0.0 << 27.5;
    QTest::newRow("recombination and XTB") << 6.7e-15 << 0.0 << 1.5 << 31.0;
    QTest::newRow("both diodes, colder") << 2e-14 << 1e-13 << 2.0 << 12.0;
}

void TestCircuitModel::stepMovesACardAsTheLawDoes() {
    QFETCH(double, ise);
    QFETCH(double, isc);
    QFETCH(double, xtb);
    QFETCH(double, celsius);
    device::TransistorParams first;
    first.ise = ise;
    first.isc = isc;
    first.xtb = xtb;
    const device::TemperatureStep step = device::temperatureStep(first, celsius);
    device::TransistorParams second = first;
    second.is *= 1.7;
    second.bf = 123.0;
    second.ne = 1.31;
    second.xtb = xtb + 0.25;
    // The kept factors follow the second card's XTB and NE, and back to the first's.
    device::KeptTemperatureStep kept{step};
    for (const device::TransistorParams& card : {first, second, first}) {
        QVERIFY(device::stepFits(step, card, celsius));
        const device::TransistorParams got = device::atTemperature(card, step);
        const device::TransistorParams keptCard = device::atTemperature(card, kept);
        const device::TransistorParams want = lawAt(card, celsius);
        const device::TransistorParams direct = device::atTemperature(card, celsius);
        // Compared to the bit: QCOMPARE takes any two doubles below 1e-12 for equal, which
        // saturation currents are.
        for (const auto& [name, a, b] :
             {std::make_tuple("IS", got.is, want.is), std::make_tuple("BF", got.bf, want.bf),
              std::make_tuple("BR", got.br, want.br), std::make_tuple("ISE", got.ise, want.ise),
              std::make_tuple("ISC", got.isc, want.isc), std::make_tuple("VT", got.vt, want.vt),
              std::make_tuple("IS direct", direct.is, got.is),
              std::make_tuple("ISE direct", direct.ise, got.ise),
              std::make_tuple("BF kept", keptCard.bf, got.bf),
              std::make_tuple("ISE kept", keptCard.ise, got.ise)})
            QVERIFY2(a == b, qPrintable(QStringLiteral("%1: %2 against %3")
                                            .arg(QLatin1String(name))
                                            .arg(a, 0, 'g', 17)
                                            .arg(b, 0, 'g', 17)));
        QCOMPARE(got.tnomC, celsius);
    }
}

// A step kept for one temperature and card is not taken for another: a default one fits
// nothing, and one made at another temperature, EG, XTI or TNOM does not fit.
void TestCircuitModel::stepFitsOnlyWhatItWasMadeFor() {
    const device::TransistorParams card;
    QVERIFY(!device::stepFits(device::TemperatureStep{}, card, card.tnomC + 1.0));
    QVERIFY(!device::stepFits(device::TemperatureStep{}, card, card.tnomC));
    const device::TemperatureStep step = device::temperatureStep(card, 30.0);
    QVERIFY(device::stepFits(step, card, 30.0));
    QVERIFY(!device::stepFits(step, card, 30.5));
    device::TransistorParams other = card;
    other.eg = 1.2;
    QVERIFY(!device::stepFits(step, other, 30.0));
    other = card;
    other.xti = 2.0;
    QVERIFY(!device::stepFits(step, other, 30.0));
    other = card;
    other.tnomC = 27.0;
    QVERIFY(!device::stepFits(step, other, 30.0));
    // At the card's own temperature the step gives the card back unchanged.
    const device::TransistorParams same =
        device::atTemperature(card, device::temperatureStep(card, card.tnomC));
    QCOMPARE(same.vt, card.vt);
    QCOMPARE(same.is, card.is);
}

QTEST_GUILESS_MAIN(TestCircuitModel)
#include "tst_circuit_model.moc"
