// A fit that settles where it should not, and one that stays poor. The false minimum: a record
// of a BC547B-like part on which the fit once stopped at chi^2/dof 40 far from the card (a
// recombination diode below NE = 1 standing in for the knee, then both held); its model must
// come near the card. The warnings: each trips on a record made to trip it, in the summary
// before the model and in the JSON's `warnings`, and a sound record trips none.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <cmath>
#include <functional>

#include "report/analysis.h"
#include "report/fit_warnings.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/sweep.h"
#include "sim/model_card.h"
#include "tests/support/simulated_record.h"

using namespace bjtreport;

namespace {

bjtsim::CircuitParams board(const QString& card) {
    bjtsim::CircuitParams p;
    std::string error;
    if (!bjtsim::parseModelCard(card.toStdString(), &p.transistor, &error))
        qFatal("bad card: %s", error.c_str());
    p.noiseAt = bjtsim::AdcNoise::Input;
    return p;
}

Sweep sweepOf(Record record) {
    Sweep s;
    s.fileName = QStringLiteral("q.csv");
    s.record = std::move(record);
    s.table = recordTable(*s.record);
    s.analysis = analyse(s.table, *s.record);
    return s;
}

Record simulated(const QString& card) {
    return parseRecord(testing::simulatedRecord(board(card)), QStringLiteral("q.csv"));
}

const char* const kSoundCard = "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8";

using RecordMaker = std::function<Record()>;

}  // namespace
Q_DECLARE_METATYPE(RecordMaker)

class TestPoorFit : public QObject {
    Q_OBJECT
private slots:
    void fitsTheFalseMinimumRecordNearItsCard();
    void warnsOfAFitNotToBeTaken_data();
    void warnsOfAFitNotToBeTaken();
};

void TestPoorFit::fitsTheFalseMinimumRecordNearItsCard() {
    QFile file(QStringLiteral(BJT_REPORT_TEST_DATA "/record-false-minimum.csv"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const Sweep s = sweepOf(parseRecord(file.readAll(), QStringLiteral("record.csv")));
    const GummelPoonFit& f = s.analysis.gummelPoon;
    QVERIFY(f.ok());
    QVERIFY2(f.forwardChi2PerDof > 0.5 && f.forwardChi2PerDof < 2,
             qPrintable(QString::number(f.forwardChi2PerDof)));
    struct Bar {
        const char* name;
        double card, ratioWithin;  // the fitted value within card / ratio .. card * ratio
    };
    // The card's IS and NF trade against each other and the held ISE; BR takes up the card's
    // collector-side recombination (ISC, NC) and RC, which the fit holds at their defaults.
    const Bar bars[] = {{"IS", 3.13e-14, 1.6}, {"NF", 1.008, 1.02}, {"BF", 295.5, 1.05},
                        {"IKF", 0.1357, 1.1},  {"VAF", 63.2, 1.05}, {"BR", 7.946, 2.5}};
    for (const Bar& b : bars) {
        const FittedValue* v = f.value(b.name);
        QVERIFY2(v && v->fitted, b.name);
        const QString what = QStringLiteral("%1 = %2 ± %3, card %4")
                                 .arg(b.name)
                                 .arg(v->value)
                                 .arg(v->sigma)
                                 .arg(b.card);
        QVERIFY2(v->value > b.card / b.ratioWithin && v->value < b.card * b.ratioWithin,
                 qPrintable(what));
    }
    const QStringList warnings = fitWarnings(f);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestPoorFit::warnsOfAFitNotToBeTaken_data() {
    QTest::addColumn<RecordMaker>("record");
    QTest::addColumn<QString>("warning");  // what the one warning says; empty for none
    QTest::newRow("sound") << RecordMaker([] { return simulated(kSoundCard); }) << QString();
    // Every other step's VBE read 4 mV high, as a base lead that picks up an offset: no model
    // meets both sets of steps.
    QTest::newRow("poor fit") << RecordMaker([] {
        Record r = simulated(kSoundCard);
        for (RecordPoint& p : r.points)
            if (p.step % 2 == 1) p.vbeV += 0.010;
        return r;
    }) << QStringLiteral("chi^2/dof");
    // VBE read low by the emitter current through 2 ohm: RE would have to go below 0.
    QTest::newRow("at a limit") << RecordMaker([] {
        Record r = simulated(kSoundCard);
        for (RecordPoint& p : r.points) p.vbeV -= (p.icmA + p.ibmA) * 1e-3 * 2.0;
        return r;
    }) << QStringLiteral("RE è al limite");
    // An Early effect within the sweep's noise: VAF known to less than its own size, or to
    // no finite value at all.
    QTest::newRow("sigma beyond the value") << RecordMaker([] {
        return simulated(QStringLiteral("IS=1.8e-14 BF=300 NF=1 VAF=3000 BR=8"));
    }) << QStringLiteral("VAF = ");
    QTest::newRow("no finite value") << RecordMaker([] {
        return simulated(QStringLiteral("IS=1.8e-14 BF=300 NF=1 VAF=10000 BR=8"));
    }) << QStringLiteral("VAF non è determinato");
    QTest::newRow("NF below a transistor's") << RecordMaker([] {
        return simulated(QStringLiteral("IS=1e-15 BF=300 NF=0.9 VAF=60 BR=8"));
    }) << QStringLiteral("non è plausibile");
    QTest::newRow("NF above a transistor's") << RecordMaker([] {
        return simulated(QStringLiteral("IS=1e-10 BF=300 NF=2.4 VAF=60 BR=8"));
    }) << QStringLiteral("non è plausibile");
}

void TestPoorFit::warnsOfAFitNotToBeTaken() {
    QFETCH(RecordMaker, record);
    QFETCH(QString, warning);
    const Sweep s = sweepOf(record());
    QVERIFY(s.analysis.gummelPoon.ok());
    const QString summary = summaryText(s, QStringLiteral("q"));
    const QJsonArray json = sweepJson(s, QStringLiteral("q")).value("warnings").toArray();
    QVERIFY2(sweepJson(s, QStringLiteral("q")).value("warnings").isArray(), "no warnings list");
    QStringList listed;
    for (const QJsonValue& v : json) listed << v.toString();
    // The message names the fit's figures; the whole summary goes to the log, as QtTest cuts
    // a long message short.
    const qsizetype model = summary.indexOf(QLatin1String("\nModello (Gummel-Poon"));
    const QString what = summary.mid(model, 600) + "\nJSON: " + listed.join(" | ");
    if (warning.isEmpty()) {
        QVERIFY2(listed.isEmpty(), qPrintable(what));
        QVERIFY2(!summary.contains(QLatin1String("Attenzione:")), qPrintable(what));
        return;
    }
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const QString& w) { return w.contains(warning); });
    QVERIFY2(it != listed.end(), qPrintable(what));
    // In the summary as a block of its own, before the model and its .model line.
    const qsizetype block = summary.indexOf(QLatin1String("\nAttenzione:\n"));
    QVERIFY2(block >= 0, qPrintable(what));
    const qsizetype sentence = summary.indexOf(*it);
    QVERIFY2(
        sentence > block && sentence < summary.indexOf(QLatin1String("\nModello (Gummel-Poon")),
        qPrintable(what));
}

QTEST_GUILESS_MAIN(TestPoorFit)
#include "tst_poor_fit.moc"
