// The one model a report shows of a sweep: a record's Gummel-Poon card where its fit is ok(),
// the table's card otherwise. The table's card holds its four values and SPICE's defaults for
// the rest; the gain group, the `.model` line and every plot take the card shown, whichever it
// is, and never the other.
#include <QtTest>
#include <cmath>

#include "device/model_at_base_current.h"
#include "device/spice_parameters.h"
#include "report/analysis.h"
#include "report/plot_files.h"
#include "report/results_table.h"
#include "report/sweep_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

Q_DECLARE_METATYPE(bjtreport::ShownModel)
Q_DECLARE_METATYPE(bjtreport::Sweep)

namespace {

Sweep resultsSweep() {
    return readSweep(bjtreport::formatResults(
                         testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1.0, 60))),
                     QStringLiteral("q1.txt"));
}

Sweep recordSweep() {
    const QString path = QStringLiteral(BJT_REPORT_TEST_DATA "/record-2n3904-heating.csv");
    return readSweep(contents(path), path);
}

// hFE at IC = 2 mA, VCE = 5 V solved on the card by bisection on log IB.
double hfeAtTwoMilliamps(const device::TransistorParams& card) {
    double lo = std::log(1e-6), hi = std::log(1.0);  // IB in mA
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (device::modelAtIb(card, std::exp(mid), 5.0).icmA < 2.0 ? lo : hi) = mid;
    }
    return 2.0 / std::exp(0.5 * (lo + hi));
}

QByteArray plotSvg(const Sweep& s) {
    QByteArray bytes;
    QString error;
    if (!drawPlotFile({s}, QStringLiteral("plots.svg"), &bytes, &error)) return error.toUtf8();
    return bytes;
}

}  // namespace

class TestShownModel : public QObject {
    Q_OBJECT
private slots:
    void oneCardIsShown_data() {
        QTest::addColumn<Sweep>("sweep");
        QTest::addColumn<ShownModel>("shown");
        const Sweep results = resultsSweep();
        const Sweep record = recordSweep();
        Sweep unfitted = record;
        takeGummelPoon(unfitted.analysis, GummelPoonFit());
        Sweep noTable = record;
        noTable.analysis.model.vaf = std::nan("");
        takeGummelPoon(noTable.analysis, noTable.analysis.gummelPoon);
        Sweep neither = noTable;
        takeGummelPoon(neither.analysis, GummelPoonFit());
        QTest::newRow("a results text") << results << ShownModel::Table;
        QTest::newRow("a record") << record << ShownModel::GummelPoon;
        QTest::newRow("a record without its fit") << unfitted << ShownModel::Table;
        QTest::newRow("a record, no table model") << noTable << ShownModel::GummelPoon;
        QTest::newRow("neither model") << neither << ShownModel::None;
    }
    // The card, its line and the gain group all of the one model.
    void oneCardIsShown() {
        QFETCH(Sweep, sweep);
        QFETCH(ShownModel, shown);
        const Analysis& a = sweep.analysis;
        QCOMPARE(shownModel(a), shown);
        const device::TransistorParams* card = shownCard(a);
        switch (shown) {
            case ShownModel::GummelPoon:
                QCOMPARE(card, &a.gummelPoon.card);
                QCOMPARE(shownModelLine(a, "Q"), spiceModelLine(a.gummelPoon, "Q"));
                break;
            case ShownModel::Table:
                QCOMPARE(card, &a.model.card);
                QCOMPARE(shownModelLine(a, "Q"), spiceModelLine(a.model, "Q"));
                break;
            case ShownModel::None:
                QVERIFY(!card);
                QVERIFY(shownModelLine(a, "Q").startsWith(QLatin1String("* nessun modello")));
                QVERIFY(std::isnan(a.group.hfe));
                QCOMPARE(a.group.name, QStringLiteral("-"));
                return;
        }
        // Solved on the card as a simulator solves the printed line, leakage terms and all.
        const double hfe = hfeAtTwoMilliamps(*card);
        QVERIFY2(std::fabs(a.group.hfe / hfe - 1) < 1e-11,
                 qPrintable(QStringLiteral("group's hFE %1, the card's %2")
                                .arg(a.group.hfe, 0, 'g', 17)
                                .arg(hfe, 0, 'g', 17)));
    }

    // The table's four values on a card whose every other parameter is SPICE's default, and
    // its `.model` line written from that card.
    void theTableGivesACard() {
        const Sweep s = resultsSweep();
        const ModelFit& m = s.analysis.model;
        QVERIFY(m.valid());
        const device::TransistorParams& card = m.card;
        for (const device::SpiceParameter& p : device::spiceParameters()) {
            const QString name = QString::fromLatin1(p.name);
            double expected = p.spiceDefault;
            if (name == "IS") expected = m.is;
            if (name == "BF") expected = m.bf;
            if (name == "NF") expected = m.nf;
            if (name == "VAF") expected = m.vaf;
            if (name == "TNOM") expected = kTnomC;
            QVERIFY2(card.*(p.field) == expected, qPrintable(QStringLiteral("%1 = %2, not %3")
                                                                 .arg(name)
                                                                 .arg(card.*(p.field))
                                                                 .arg(expected)));
        }
        QCOMPARE(card.vt, thermalVoltage(kTnomC));
        // The line is the card's: a value moved on the card moves on the line.
        ModelFit moved = m;
        moved.card.bf = 123.0;
        moved.card.vaf = 45.0;
        QCOMPARE(spiceModelLine(moved, "Q"),
                 spiceModelLine(m, "Q")
                     .replace(QRegularExpression(" BF=[0-9.]+ "), " BF=123.00 ")
                     .replace(QRegularExpression(" VAF=[0-9.]+ "), " VAF=45.00 "));
    }

    // The output family draws the model shown over the flat region, the table's as a record's.
    void theFamilyDrawsTheShownCard_data() {
        QTest::addColumn<Sweep>("sweep");
        QTest::newRow("a results text") << resultsSweep();
        QTest::newRow("a record") << recordSweep();
    }
    void theFamilyDrawsTheShownCard() {
        QFETCH(Sweep, sweep);
        const QByteArray svg = plotSvg(sweep);
        QVERIFY2(svg.contains("IC(VCE) per passo di base; tratteggio: il modello adattato"),
                 svg.left(200).constData());
    }

    // Once a record's Gummel-Poon fit is shown, the table's fit has no say in any plot.
    void aRecordsPlotsLeaveTheTableFitAlone() {
        const Sweep record = recordSweep();
        Sweep noTable = record;
        noTable.analysis.model.vaf = std::nan("");
        noTable.analysis.model.nf = 7.0;
        QVERIFY(shownModel(noTable.analysis) == ShownModel::GummelPoon);
        const QByteArray with = plotSvg(record), without = plotSvg(noTable);
        QVERIFY(with.startsWith("<?xml"));
        QVERIFY2(with == without, "the plots moved with the table's fit");
    }
};

QTEST_MAIN(TestShownModel)
#include "tst_shown_model.moc"
