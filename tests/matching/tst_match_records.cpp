// Whole measurement records in a series' folder: each record's figures at the operating point
// read off its fitted model (the base current solved for IC at VCE), held to the card it was
// measured from; the records that cannot give figures refused with why; the distance between
// two records' curves; and the command as bjt-report --match runs it, writing the CSV and the
// sheet.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "device/model_at_base_current.h"
#include "matching/curve_distance.h"
#include "matching/records/base_current.h"
#include "matching/records/match_run.h"
#include "matching/records/record_part.h"
#include "report/gummel_poon_fit.h"
#include "report/record.h"
#include "sim/model_card.h"
#include "tests/support/file_bytes.h"
#include "tests/support/model_cards.h"
#include "tests/support/simulated_record.h"
#include "tests/support/test_folder.h"

using namespace matching;

namespace {

device::TransistorParams cardOf(const char* text) {
    device::TransistorParams t;
    std::string error;
    if (!bjtsim::parseModelCard(text, &t, &error)) qFatal("bad card: %s", error.c_str());
    return t;
}

QByteArray recordOf(const char* card, uint32_t seed = 1,
                    const bjtreport::testing::RecordOptions& options = {}) {
    bjtsim::CircuitParams p;
    p.transistor = cardOf(card);
    p.seed = seed;
    return bjtreport::testing::simulatedRecord(p, options);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

const char* const kIdeal = "IS=1.8e-14 BF=300 NF=1 VAF=60 BR=8";

}  // namespace

class TestMatchRecords : public QObject {
    Q_OBJECT
private slots:
    void baseCurrent_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("icmA");
        QTest::addColumn<double>("vceV");
        QTest::newRow("ideal, 1 mA, 3 V") << QString(kIdeal) << 1.0 << 3.0;
        QTest::newRow("BC547B, 1 mA, 3 V") << QString(cards::kBc547b.text) << 1.0 << 3.0;
        QTest::newRow("2N3904, 5 mA, 2 V") << QString(cards::k2n3904.text) << 5.0 << 2.0;
        QTest::newRow("2N3904, 20 uA, 1 V") << QString(cards::k2n3904.text) << 0.02 << 1.0;
    }
    // The base current found gives the card's IC at VCE, to the solver's tolerance.
    void baseCurrent() {
        QFETCH(QString, card);
        QFETCH(double, icmA);
        QFETCH(double, vceV);
        const device::TransistorParams t = cardOf(card.toLatin1().constData());
        const std::optional<double> ib = baseCurrentFor(t, icmA, vceV);
        QVERIFY(ib.has_value());
        const double ic = device::modelAtIb(t, *ib, vceV).icmA;
        QVERIFY2(std::fabs(ic / icmA - 1) < 1e-8, qPrintable(QString::number(ic, 'g', 12)));
        QVERIFY(icmA / *ib > 50 && icmA / *ib < 1000);
    }

    void baseCurrentNone() {
        const device::TransistorParams t = cardOf(kIdeal);
        QVERIFY(!baseCurrentFor(t, 0, 3));
        QVERIFY(!baseCurrentFor(t, 1, 0));
        QVERIFY(!baseCurrentFor(t, std::nan(""), 3));
    }

    void recordFigures_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("icmA");
        QTest::addColumn<double>("vceV");
        QTest::newRow("ideal at 1 mA, 3 V") << QString(kIdeal) << 1.0 << 3.0;
        QTest::newRow("BC547B at 1 mA, 3 V") << QString(cards::kBc547b.text) << 1.0 << 3.0;
        QTest::newRow("BC547B at 2 mA, 2 V") << QString(cards::kBc547b.text) << 2.0 << 2.0;
    }
    // hFE and VBE at the point as the record's fitted model gives them, within 3 % and 3 mV of
    // the card the record was measured from (the fit's own error on the simulated board), and
    // the record's curve kept whole.
    void recordFigures() {
        QFETCH(QString, card);
        QFETCH(double, icmA);
        QFETCH(double, vceV);
        const QByteArray bytes = recordOf(card.toLatin1().constData());
        Part part;
        QString error;
        const std::optional<bool> read =
            recordPartAt(bytes, QStringLiteral("/serie/Q1.csv"), {icmA, vceV}, &part, &error);
        QVERIFY(read.has_value());
        QVERIFY2(*read, qPrintable(error));

        const device::TransistorParams truth = cardOf(card.toLatin1().constData());
        const double ib = *baseCurrentFor(truth, icmA, vceV);
        const double hfe = icmA / ib;
        const double vbe = device::modelAtIb(truth, ib, vceV).vbeV;
        QVERIFY2(std::fabs(part.hfe / hfe - 1) < 0.03,
                 qPrintable(QStringLiteral("hFE %1, card %2").arg(part.hfe).arg(hfe)));
        QVERIFY2(std::fabs(part.vbeV - vbe) < 3e-3,
                 qPrintable(QStringLiteral("VBE %1, card %2").arg(part.vbeV).arg(vbe)));
        QVERIFY(std::isnan(part.hfeSigma) && std::isnan(part.vbeSigmaV));
        QCOMPARE(part.curve.size(), size_t(400));
    }

    void notARecord() {
        Part part;
        QString error;
        QVERIFY(!recordPartAt("step;point\n", QStringLiteral("x.csv"), {1, 3}, &part, &error));
    }

    // Every file that gives no figures is named with why; the two records that do are parts,
    // and their curves' distance stands beside the pair: 0 for a record beside its own copy,
    // and for two records of different parts the RMS over their shared points.
    void folder() {
        TestFolder dir;
        const QByteArray ideal = recordOf(kIdeal, 1);
        writeFile(dir.filePath("A.csv"), ideal);
        writeFile(dir.filePath("A_copy.rec"), ideal);
        // Nearly the same part: gain 1 % up. Measured with another noise sequence.
        const QByteArray twin = recordOf("IS=1.8e-14 BF=303 NF=1 VAF=60 BR=8", 7);
        writeFile(dir.filePath("B.csv"), twin);
        writeFile(dir.filePath("notes.txt"), "bought 2026-11-02\n");
        QByteArray damaged = ideal;
        damaged.truncate(damaged.size() / 2);  // cut inside a row
        writeFile(dir.filePath("cut.csv"), damaged);
        bjtreport::testing::RecordOptions few;
        few.sweepOnePoints = 6;
        few.sweepTwo = false;
        writeFile(dir.filePath("few.csv"), recordOf(kIdeal, 2, few));

        MatchCommand command;
        QString error;
        QVERIFY(parseMatchCommand({dir.path(), "--dvbe", "5", "--dhfe", "10", "--json"}, &command,
                                  &error));
        MatchReport report;
        QVERIFY2(readMatchFolder(command, &report, &error), qPrintable(error));
        QStringList refused;
        for (const Refusal& r : report.refused)
            refused << QFileInfo(r.file).fileName() + ": " + r.why;
        QCOMPARE(refused.size(), 3);
        QCOMPARE(refused[0].section(':', 0, 0), QStringLiteral("cut.csv"));
        QCOMPARE(refused[1].left(9), QStringLiteral("few.csv: "));
        QVERIFY2(refused[1].contains("no forward-active point") ||
                     refused[1].contains("no model could be fitted"),
                 qPrintable(refused[1]));
        QCOMPARE(refused[2], QStringLiteral("notes.txt: neither a part nor a record"));

        const QJsonObject o = QJsonDocument::fromJson(matchDocument(command, report)).object();
        const QJsonArray parts = o["parts"].toArray();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].toObject()["label"].toString(), "A");
        QVERIFY(parts[0].toObject()["hfe_sigma"].isNull());
        // A and its copy are the one pair (identical figures); B is left over.
        const QJsonArray groups = o["groups"].toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject pair = groups[0].toObject();
        QCOMPARE(pair["dvbe_mV"].toDouble(), 0.0);
        const QJsonObject self = pair["curves"].toArray()[0].toObject();
        QCOMPARE(self["points"].toInt(), 400);
        QCOMPARE(self["curve_rms_mA"].toDouble(), 0.0);
        QCOMPARE(self["curve_rms_offset_removed_mA"].toDouble(), 0.0);
        QCOMPARE(o["left_over"].toArray(), QJsonArray({"B"}));

        // A against B, worked out here from the two records' own rows, which list the same
        // grid in the same order.
        const bjtreport::Record a = bjtreport::parseRecord(ideal, "A.csv");
        const bjtreport::Record b = bjtreport::parseRecord(twin, "B.csv");
        double sum = 0, sumSquares = 0;
        int n = 0;
        for (size_t i = 0; i < a.points.size(); ++i) {
            if (a.points[i].sweep != 1) continue;
            QCOMPARE(b.points[i].step, a.points[i].step);
            QCOMPARE(b.points[i].point, a.points[i].point);
            const double d = a.points[i].icmA - b.points[i].icmA;
            sum += d;
            sumSquares += d * d;
            ++n;
        }
        const double rms = std::sqrt(sumSquares / n);
        const double mean = sum / n;
        const double centred = std::sqrt(sumSquares / n - mean * mean);
        const std::optional<CurveDistance> ab = curveDistance(report.parts[0], report.parts[2]);
        QVERIFY(ab.has_value());
        QCOMPARE(ab->points, 400);
        QVERIFY2(std::fabs(ab->rmsMa - rms) < 1e-9, qPrintable(QString::number(ab->rmsMa)));
        QVERIFY(std::fabs(ab->rmsOffsetRemovedMa - centred) < 1e-9);
        QVERIFY(ab->rmsMa > 0.005);  // 1 % of a few mA: the two parts' curves do differ
        QVERIFY(ab->rmsOffsetRemovedMa < ab->rmsMa);
    }

    // A point the record never reached is refused, not read off a model extrapolated there.
    void pointOutsideTheRecord_data() {
        QTest::addColumn<double>("icmA");
        QTest::addColumn<double>("vceV");
        QTest::addColumn<QString>("why");
        QTest::newRow("IC above") << 80.0 << 3.0
                                  << "IC 80 mA lies outside the currents it measured";
        QTest::newRow("VCE above") << 1.0 << 40.0 << "VCE 40 V lies beyond its largest VCE";
    }
    void pointOutsideTheRecord() {
        QFETCH(double, icmA);
        QFETCH(double, vceV);
        QFETCH(QString, why);
        Part part;
        QString error;
        const std::optional<bool> read =
            recordPartAt(recordOf(kIdeal), QStringLiteral("/s/Q.csv"), {icmA, vceV}, &part, &error);
        QVERIFY(read.has_value());
        QVERIFY(!*read);
        QVERIFY2(error.startsWith(QStringLiteral("/s/Q.csv: ") + why), qPrintable(error));
    }

    // A record too short to fit a model to is refused with the fit's reason.
    void tooShortToFit() {
        bjtreport::testing::RecordOptions few;
        few.sweepOnePoints = 8;
        few.sweepTwo = false;
        Part part;
        QString error;
        const std::optional<bool> read = recordPartAt(
            recordOf(kIdeal, 2, few), QStringLiteral("/s/Q.csv"), {0.812, 0.51}, &part, &error);
        QVERIFY(read.has_value());
        QVERIFY2(!*read, qPrintable(QString::number(part.hfe)));
        QVERIFY2(error.startsWith(QStringLiteral("/s/Q.csv: no model could be fitted to it")),
                 qPrintable(error));
    }

    // The command end to end: the summary on standard output, the CSV and the sheet in files.
    void runWritesEveryOutput() {
        TestFolder dir;
        const QString folder = dir.filePath("serie");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray ideal = recordOf(kIdeal, 3);
        writeFile(folder + "/Q1.csv", ideal);
        writeFile(folder + "/Q2.csv", ideal);
        const QString csv = dir.filePath("gruppi.csv"), sheet = dir.filePath("foglio.png");
        QCOMPARE(runMatch({folder, "--csv", csv, "--sheet", sheet}), 0);
        const QByteArray rows = contents(csv);
        QVERIFY2(rows.startsWith("group,label,hfe,vbe_V,dvbe_mV,dhfe_pct\n1,Q1,"),
                 rows.constData());
        QImage image;
        QVERIFY(image.load(sheet, "PNG"));
        QCOMPARE(image.width(), 1240);

        QCOMPARE(runMatch({folder, "--sheet", dir.filePath("foglio.svg")}), 2);
        QCOMPARE(runMatch({dir.filePath("nowhere")}), 2);
        QVERIFY(!QFile::exists(dir.filePath("foglio.svg")));
    }
};

QTEST_MAIN(TestMatchRecords)
#include "tst_match_records.moc"
