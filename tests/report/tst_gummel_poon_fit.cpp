// The Gummel-Poon fit of a measurement record made on the simulated board from known cards:
// each fitted value within a few of its sigmas of the card's, sigmas small enough to mean
// something, the heating found where the junction heats (and its warning), none where it does
// not, and the fit's keys in JSON and its set in the .model line.
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "device/transistor.h"
#include "report/analysis.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/sweep.h"
#include "sim/model_card.h"
#include "tests/support/simulated_record.h"

using namespace bjtreport;

namespace {

bjtsim::CircuitParams board(const QString& card, double rth, double tau) {
    bjtsim::CircuitParams p;
    std::string error;
    if (!bjtsim::parseModelCard(card.toStdString(), &p.transistor, &error))
        qFatal("bad card: %s", error.c_str());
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
    void reportsItsFit();
    void fitsBrFromTheSaturatedCorners_data();
    void fitsBrFromTheSaturatedCorners();
    void printsNoNegativeValueThatMustBePositive();
};

void TestGummelPoonFit::recoversTheCard_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<double>("rth");
    QTest::addColumn<bool>("warned");
    QTest::newRow("ideal, the board's own") << "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8" << 0.0 << false;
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

QTEST_GUILESS_MAIN(TestGummelPoonFit)
#include "tst_gummel_poon_fit.moc"
