// The Gummel-Poon fit of a measurement record made on the simulated board from known cards:
// each fitted value within a few of its sigmas of the card's, sigmas small enough to mean
// something, the heating found where the junction heats (and its warning), none where it does
// not, and the fit's keys in JSON and its set in the .model line.
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "device/model_at_base_current.h"
#include "device/transistor.h"
#include "report/analysis.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/sweep.h"
#include "sim/model_card.h"
#include "tests/support/simulated_record.h"

using namespace bjtreport;

namespace {

bjtsim::CircuitParams board(const QString& card, double rth, double tau,
                            const char* noise = "input") {  // or "none"
    bjtsim::CircuitParams p;
    std::string error;
    if (!bjtsim::parseModelCard(card.toStdString(), &p.transistor, &error))
        qFatal("bad card: %s", error.c_str());
    p.noise = qstrcmp(noise, "none") != 0;
    p.noiseAt = bjtsim::AdcNoise::Input;
    p.thermalRth = rth;
    p.thermalTau = tau;
    return p;
}

Sweep sweepOf(const bjtsim::CircuitParams& p) {
    Sweep s;
    s.fileName = QStringLiteral("q.csv");
    s.record = parseRecord(testing::simulatedRecord(p), s.fileName);
    s.table = recordTable(*s.record);
    s.analysis = analyse(s.table, *s.record);
    return s;
}

// The simulated board's own transistor.
const char* const kIdeal = "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8";

// A 2N3904-like part: strong recombination at low current, a knee at tens of mA, gain rising
// with temperature.
const char* const k3904 =
    "IS=6.734f BF=416.4 NF=1 VAF=74.03 IKF=66.78m ISE=6.734f NE=1.259 BR=.7371 NR=1 RB=10 RC=1 "
    "XTB=1.5";

}  // namespace

class TestGummelPoonFit : public QObject {
    Q_OBJECT
private slots:
    void recoversTheCard_data();
    void recoversTheCard();
    void weighsTheRounding_data();
    void weighsTheRounding();
    void reportsItsFit();
    void fitsBrFromTheSaturatedCorners_data();
    void fitsBrFromTheSaturatedCorners();
    void weighsTheSaturatedPointsInItsChi2_data();
    void weighsTheSaturatedPointsInItsChi2();
    void takesTheGainGroupFromThePrintedModel_data();
    void takesTheGainGroupFromThePrintedModel();
    void printsNoNegativeValueThatMustBePositive();
    void findsTheHeatingOfARecordRunByHand();
    void keepsTheEarlyVoltageOfTheSteps_data();
    void keepsTheEarlyVoltageOfTheSteps();
};

void TestGummelPoonFit::recoversTheCard_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<double>("rth");
    QTest::addColumn<bool>("warned");
    QTest::newRow("ideal, the board's own") << kIdeal << 0.0 << false;
    QTest::newRow("2N3904-like") << k3904 << 0.0 << false;
    QTest::newRow("2N3904-like, heated 200 K/W") << k3904 << 200.0 << true;
}

void TestGummelPoonFit::recoversTheCard() {
    QFETCH(QString, card);
    QFETCH(double, rth);
    QFETCH(bool, warned);
    const bjtsim::CircuitParams p = board(card, rth, 3.0);
    const Sweep s = sweepOf(p);
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    const device::TransistorParams& t = p.transistor;
    struct Expect {
        const char* name;
        double truth, relativeSigmaAtMost;
    };
    // Values the card switches off may be held; those it has must be fitted.
    const Expect expect[] = {{"IS", t.is, 0.2},   {"NF", t.nf, 0.01},  {"BF", t.bf, 0.2},
                             {"VAF", t.vaf, 0.1}, {"ISE", t.ise, 0.5}, {"NE", t.ne, 0.05},
                             {"IKF", t.ikf, 0.5}};
    for (const Expect& e : expect) {
        const FittedValue* v = f.value(e.name);
        if (e.truth == 0 || (qstrcmp(e.name, "NE") == 0 && t.ise == 0)) continue;
        QVERIFY2(v, e.name);
        const QString what = QStringLiteral("%1 = %2 +- %3, card %4")
                                 .arg(QLatin1String(e.name))
                                 .arg(v->value)
                                 .arg(v->sigma)
                                 .arg(e.truth);
        QVERIFY2(v->sigma > 0 && v->sigma < e.relativeSigmaAtMost * e.truth, qPrintable(what));
        QVERIFY2(std::fabs(v->value - e.truth) < 4 * v->sigma, qPrintable(what));
    }
    QCOMPARE(f.heated, rth > 0);
    if (rth > 0) {
        QVERIFY2(std::fabs(f.rth.value / rth - 1) < 0.2, qPrintable(QString::number(f.rth.value)));
        // The upper steps dissipate most: their junction warmer than the first step's.
        QVERIFY(f.stepRiseK.back() > 1.0);
        QVERIFY(f.stepRiseK.back() > f.stepRiseK.front());
    }
    QCOMPARE(f.heatingIcPct > 1.0, warned);
    QCOMPARE(
        summaryText(s, QStringLiteral("q")).contains(QLatin1String("avviso: l'autoriscaldamento")),
        warned);
    // The model meets the points it was fitted to within their noise: VBE's mean of five
    // readings about 1.1 mV, IC through IB's about 1 % at the lowest steps.
    QVERIFY2(f.icRmsPct < 1.5, qPrintable(QString::number(f.icRmsPct)));
    QVERIFY2(f.vbeRmsmV < 2.0, qPrintable(QString::number(f.vbeRmsmV)));
    QVERIFY2(f.chi2PerDof > 0.5 && f.chi2PerDof < 2, qPrintable(QString::number(f.chi2PerDof)));
}

void TestGummelPoonFit::weighsTheRounding_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("noise");  // the converter's: input or none
    // Without noise the rounding is the same through a step, and each step's level term takes
    // up part of it: the chi^2 falls below 1, and the bound only says the weights are not
    // loose beyond reason.
    QTest::addColumn<double>("lowest");
    QTest::newRow("ideal, noise at the input") << kIdeal << "input" << 0.6;
    QTest::newRow("ideal, a noiseless converter") << kIdeal << "none" << 0.3;
    QTest::newRow("2N3904-like, a noiseless converter") << k3904 << "none" << 0.3;
}

// Readings that all agree are known to their count only: the model misses them by their
// rounding, which the fit's weights hold, so its chi^2 per degree of freedom on the forward
// points stays near 1 (and the summary does not take the converter's rounding for a poor fit).
void TestGummelPoonFit::weighsTheRounding() {
    QFETCH(QString, card);
    QFETCH(QString, noise);
    QFETCH(double, lowest);
    const Sweep s = sweepOf(board(card, 0, 0, qPrintable(noise)));
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    qInfo("chi^2/dof %.3f (forward points %.3f), IS %.3g NF %.4f", f.chi2PerDof,
          f.forwardChi2PerDof, f.card.is, f.card.nf);
    QVERIFY2(f.forwardChi2PerDof > lowest && f.forwardChi2PerDof < 1.25,
             qPrintable(QString::number(f.forwardChi2PerDof)));
}

void TestGummelPoonFit::reportsItsFit() {
    const Sweep s = sweepOf(board(QString::fromLatin1(k3904), 0, 0));
    const QJsonObject model = sweepJson(s, QStringLiteral("q")).value("model").toObject();
    for (const char* key : {"IS", "BF", "NF", "VAF", "ISE", "NE", "IKF"}) {
        QVERIFY2(model.value(key).isDouble(), key);
        QVERIFY2(model.value(QLatin1String(key) + "_sigma").toDouble() > 0, key);
    }
    const QString line = sweepJson(s, QStringLiteral("q")).value("spice").toString();
    QVERIFY2(line.startsWith(".model q NPN(IS="), qPrintable(line));
    for (const char* key : {" BF=", " NF=", " VAF=", " ISE=", " NE=", " IKF=", " TNOM=25)"})
        QVERIFY2(line.contains(QLatin1String(key)), qPrintable(line));
    const QString summary = summaryText(s, QStringLiteral("q"));
    QVERIFY2(summary.contains(QRegularExpression(QStringLiteral("BF = \\d+(\\.\\d+)? ± \\d"))),
             qPrintable(summary));
}

void TestGummelPoonFit::fitsBrFromTheSaturatedCorners_data() {
    QTest::addColumn<QString>("card");
    QTest::newRow("BR 1") << "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=1";
    QTest::newRow("BR 8") << "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8";
    QTest::newRow("BR 30") << "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=30";
}

// The collector diode of a card with no other collector-side term is BR's alone: the
// saturated points (VCE below 0.5 V) give it within a few sigma, the forward set as the
// forward points give it, and the summary no longer names BR among SPICE's defaults.
void TestGummelPoonFit::fitsBrFromTheSaturatedCorners() {
    QFETCH(QString, card);
    const bjtsim::CircuitParams p = board(card, 0, 0);
    const Sweep s = sweepOf(p);
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    QVERIFY2(f.saturatedPoints > 20, qPrintable(QString::number(f.saturatedPoints)));
    const FittedValue* br = f.value("BR");
    QVERIFY(br);
    const double truth = p.transistor.br;
    const QString what =
        QStringLiteral("BR = %1 +- %2, card %3").arg(br->value).arg(br->sigma).arg(truth);
    qInfo("%s", qPrintable(what));
    QVERIFY2(br->sigma > 0 && br->sigma < 0.2 * truth, qPrintable(what));
    QVERIFY2(std::fabs(br->value - truth) < 4 * br->sigma, qPrintable(what));
    QVERIFY2(std::fabs(br->value / truth - 1) < 0.05, qPrintable(what));
    QVERIFY2(f.icRmsPct < 1.5, qPrintable(QString::number(f.icRmsPct)));
    const QString summary = summaryText(s, QStringLiteral("q"));
    QVERIFY2(summary.contains(QLatin1String("BR = ")) && !summary.contains(QLatin1String("BR=1 ")),
             qPrintable(summary));
    QVERIFY2(spiceModelLine(f, QStringLiteral("q")).contains(QLatin1String(" BR=")),
             qPrintable(spiceModelLine(f, QStringLiteral("q"))));
}

void TestGummelPoonFit::weighsTheSaturatedPointsInItsChi2_data() {
    QTest::addColumn<QString>("collectorDiode");
    QTest::newRow("ISC 1e-12, NC 1.6") << "ISC=1e-12 NC=1.6";
    QTest::newRow("ISC 1e-11, NC 1.8") << "ISC=1e-11 NC=1.8";
}

// Once BR is fitted the fit stands on the saturated points too, and its chi^2 per degree of
// freedom is that of all its points: a collector diode with a recombination term the model
// holds at 0 (ISC) leaves the forward points as they were, but its corners are met worse
// than those of BR alone, and the chi^2 the summary prints must show it.
void TestGummelPoonFit::weighsTheSaturatedPointsInItsChi2() {
    QFETCH(QString, collectorDiode);
    const QString plain = QStringLiteral("IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8");
    const GummelPoonFit alone = sweepOf(board(plain, 0, 0)).analysis.gummelPoon;
    const GummelPoonFit withIsc =
        sweepOf(board(plain + QLatin1Char(' ') + collectorDiode, 0, 0)).analysis.gummelPoon;
    QVERIFY(alone.ok() && withIsc.ok());
    QVERIFY(alone.value("BR") && withIsc.value("BR"));
    const QString what = QStringLiteral("chi^2/dof %1 with BR alone, %2 with %3")
                             .arg(alone.chi2PerDof)
                             .arg(withIsc.chi2PerDof)
                             .arg(collectorDiode);
    qInfo("%s", qPrintable(what));
    QVERIFY2(withIsc.chi2PerDof > 1.1 * alone.chi2PerDof, qPrintable(what));
}

void TestGummelPoonFit::takesTheGainGroupFromThePrintedModel_data() {
    QTest::addColumn<QString>("card");  // empty: the record run by hand
    QTest::newRow("2N3904-like") << QString::fromLatin1(k3904);
    QTest::newRow("ideal") << QString::fromLatin1(kIdeal);
    QTest::newRow("2N3904 record run by hand") << QString();
}

// The gain group's hFE is the printed model's at IC = 2 mA, VCE = 5 V: its base current of
// 2 mA / hFE gives 2 mA in that model, and not in the table's four-parameter one.
void TestGummelPoonFit::takesTheGainGroupFromThePrintedModel() {
    QFETCH(QString, card);
    Sweep s;
    if (card.isEmpty()) {
        QFile file(QStringLiteral(BJT_REPORT_DATA "/record-2n3904-heating.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        s.fileName = QStringLiteral("record.csv");
        s.record = parseRecord(file.readAll(), s.fileName);
        s.table = recordTable(*s.record);
        s.analysis = analyse(s.table, *s.record);
    } else {
        s = sweepOf(board(card, 0, 0));
    }
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    const double hfe = s.analysis.group.hfe;
    const double icmA = device::modelAtIb(f.card, 2.0 / hfe, 5.0).icmA;
    const QString what = QStringLiteral("group hFE %1 (%2), the model's IC at 2 mA / hFE %3 mA")
                             .arg(hfe)
                             .arg(s.analysis.group.name)
                             .arg(icmA);
    qInfo("%s", qPrintable(what));
    QVERIFY2(std::fabs(icmA / 2.0 - 1) < 1e-6, qPrintable(what));
}

// A record whose VBE falls as the emitter current grows, as no emitter resistance makes it
// (a sense lead's drop that the wiring adds the wrong way round): fitted freely, RE comes out
// below 0. The model holds it at 0 instead, and no value of the .model line that a simulator
// needs positive is negative.
void TestGummelPoonFit::printsNoNegativeValueThatMustBePositive() {
    const double dropOhm = 2.0;  // VBE read low by the emitter current through this
    Sweep s;
    s.fileName = QStringLiteral("q.csv");
    s.record = parseRecord(
        testing::simulatedRecord(board(QStringLiteral("IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8"), 0, 0)),
        s.fileName);
    for (RecordPoint& p : s.record->points) p.vbeV -= (p.icmA + p.ibmA) * 1e-3 * dropOhm;
    s.table = recordTable(*s.record);
    s.analysis = analyse(s.table, *s.record);
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    const QString line = spiceModelLine(f, QStringLiteral("q"));
    const QRegularExpressionMatch set =
        QRegularExpression(QStringLiteral("^\\.model q NPN\\((.*)\\)$")).match(line);
    QVERIFY2(set.hasMatch(), qPrintable(line));
    // Of the set the fit prints, only XTB (and TNOM, a temperature) may be below 0.
    for (const QString& part : set.captured(1).split(' ')) {
        const QString key = part.section('=', 0, 0);
        bool number = false;
        const double value = part.section('=', 1).toDouble(&number);
        QVERIFY2(number, qPrintable(line));
        if (key != QLatin1String("XTB") && key != QLatin1String("TNOM"))
            QVERIFY2(value >= 0, qPrintable(key + " below 0: " + line));
    }
    const FittedValue* re = f.value("RE");
    QVERIFY2(!re || re->value >= 0, qPrintable(line));
}

// A 2N3904 heated by its own dissipation (200 K/W, 3 s), both sweeps run one after the other by
// hand: the ideal base current a small part of IB beside recombination, so the heated fit
// creeps for hundreds of iterations along BF against ISE before it settles. Fitted cold, its
// Early voltage came out 61 V for the card's 74 V and VBE 2.4 mV off at the upper steps.
void TestGummelPoonFit::findsTheHeatingOfARecordRunByHand() {
    QFile file(QStringLiteral(BJT_REPORT_DATA "/record-2n3904-heating.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    Sweep s;
    s.fileName = QStringLiteral("record-2n3904-heating.csv");
    s.record = parseRecord(file.readAll(), s.fileName);
    QVERIFY(s.record);
    s.table = recordTable(*s.record);
    s.analysis = analyse(s.table, *s.record);
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    QVERIFY2(f.heated, "no self-heating found");
    QVERIFY2(std::fabs(f.rth.value / 200 - 1) < 0.2, qPrintable(QString::number(f.rth.value)));
    QVERIFY2(std::fabs(f.tau.value / 3 - 1) < 0.3, qPrintable(QString::number(f.tau.value)));
    const double cardVaf = 74.03;
    const FittedValue* vaf = f.value("VAF");
    QVERIFY(vaf);
    QVERIFY2(std::fabs(vaf->value / cardVaf - 1) < 0.1, qPrintable(QString::number(vaf->value)));
    // The card's VBE at each step's base current and VCE = 1 V, the junction at 25 C, as SPICE
    // gives it at the terminals (RB's drop included) against the model's.
    const bjtsim::CircuitParams truth = board(QString::fromLatin1(k3904), 0, 0);
    for (const StepFigures& step : s.analysis.steps) {
        const double cardVbe = device::modelAtIb(truth.transistor, step.ibmA, 1.0).vbeV +
                               step.ibmA * 1e-3 * truth.transistor.rb;
        const double modelVbe = device::modelAtIb(f.card, step.ibmA, 1.0).vbeV;
        const QString what = QStringLiteral("step %1: model VBE %2 V, card %3 V")
                                 .arg(step.step)
                                 .arg(modelVbe, 0, 'f', 5)
                                 .arg(cardVbe, 0, 'f', 5);
        QVERIFY2(std::fabs(modelVbe - cardVbe) < 2e-3, qPrintable(what));
    }
    QVERIFY2(summaryText(s, QStringLiteral("q")).contains(QLatin1String("RTH = ")),
             qPrintable(summaryText(s, QStringLiteral("q"))));
}

void TestGummelPoonFit::keepsTheEarlyVoltageOfTheSteps_data() {
    QTest::addColumn<uint>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 4") << 4u;
}

// The board's own card (VAF 60) behind a converter that rounds before its noise, so that each
// step's base current level keeps its rounding in every reading: the steps' own Early voltages
// stay near 60 V, and so must the fit's one VAF for all of them.
void TestGummelPoonFit::keepsTheEarlyVoltageOfTheSteps() {
    QFETCH(uint, seed);
    bjtsim::CircuitParams p = board(QStringLiteral("IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8"), 0, 0);
    p.noiseAt = bjtsim::AdcNoise::Output;
    p.seed = seed;
    const Sweep s = sweepOf(p);
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    QVERIFY(!f.heated);
    const FittedValue* vaf = f.value("VAF");
    QVERIFY(vaf);
    QString steps;
    for (const StepFigures& step : s.analysis.steps)
        if (step.vafV > 0) steps += QStringLiteral(" %1").arg(step.vafV, 0, 'f', 1);
    const QString what =
        QStringLiteral("VAF = %1 +- %2, steps'%3").arg(vaf->value).arg(vaf->sigma).arg(steps);
    qInfo("%s", qPrintable(what));
    QVERIFY2(std::fabs(vaf->value / 60 - 1) < 0.03, qPrintable(what));
}

QTEST_GUILESS_MAIN(TestGummelPoonFit)
#include "tst_gummel_poon_fit.moc"
