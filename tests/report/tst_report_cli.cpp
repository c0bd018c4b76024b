// bjt-report as a user runs it: exit status and one-line messages for bad input, the summary,
// the JSON object, the CSV table, the plots in three formats with every curve inside its frame,
// and the comparison of two sweeps.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "report/plots.h"
#include "report/results_table.h"
#include "tests/report/simulated_sweep.h"

using namespace bjtreport;

namespace {

struct Run {
    int status = -1;
    QByteArray out, err;
};

Run run(const QStringList& args) {
    QProcess p;
    p.start(BJT_REPORT, args);
    Run r;
    if (!p.waitForFinished(60000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

const ResultsTable& sweepB() {
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1.0, 60));
    return t;
}
// Its neighbour on the bench: 10 % more gain, the rest the same.
const ResultsTable& sweepB2() {
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 330, 1.0, 60, 7));
    return t;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return f.fileName();
}

QJsonObject json(const QStringList& args) {
    const Run r = run(QStringList{"--json"} + args);
    return r.status == 0 ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

}  // namespace

class TestReportCli : public QObject {
    Q_OBJECT
private slots:
    void rejects_data();
    void rejects();
    void summary();
    void jsonObject();
    void separatorsAndLineEndsReadAlike();
    void csvTable();
    void plots_data();
    void plots();
    void pngKeepsEveryCurveInsideItsFrame();
    void compare();
    void unwritableOutput();

private:
    QTemporaryDir dir_;
};

void TestReportCli::rejects_data() {
    QTest::addColumn<QByteArray>("text");  // empty: the file is not there
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");  // after "bjt-report: ", %1 the file
    QByteArray shortLine = formatResults(sweepB());
    shortLine.insert(shortLine.indexOf('\n'), "x");
    QTest::newRow("missing file") << QByteArray() << QStringList()
                                  << "%1: No such file or directory";
    QTest::newRow("empty") << QByteArray("\n") << QStringList() << "%1: line 1: the file is empty";
    QTest::newRow("junk after the first line")
        << shortLine << QStringList() << "%1: line 1, field 19: more than 18 fields; a line has 18";
    QTest::newRow("plot extension") << formatResults(sweepB()) << QStringList{"--plot", "p.gif"}
                                    << "p.gif: the plot's extension must be .svg, .png or .pdf";
    QTest::newRow("unknown option")
        << formatResults(sweepB()) << QStringList{"--plots"} << "Unknown option 'plots'.";
}

void TestReportCli::rejects() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const QString path =
        text.isEmpty() ? dir_.filePath("absent.txt") : write(dir_, "bad.txt", text);
    const Run r = run(options + QStringList{path});
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    if (message.contains("%1")) message = message.arg(path);
    QCOMPARE(QString::fromUtf8(r.err), "bjt-report: " + message + "\n");
}

void TestReportCli::summary() {
    const QString path = write(dir_, "b.txt", formatResults(sweepB()));
    const Run r = run({"--name", "BC547 bench", path});
    QCOMPARE(r.status, 0);
    const QString s = QString::fromUtf8(r.out);
    for (const char* want :
         {"hFE at VCE = 1.0 V", "VCE(sat)/V", "VAF/V", "R2", "fitted: IS, BF, NF, VAF",
          "TNOM = 25 C", ".model BC547_bench NPN(IS=", "Gain group: B (hFE",
          "A 110-220 B 200-450 C 420-800", "BC547 datasheets", "saturated at its last point"})
        QVERIFY2(s.contains(want), want);
    QVERIFY(r.err.isEmpty());
}

void TestReportCli::jsonObject() {
    const QJsonObject o = json({write(dir_, "b.txt", formatResults(sweepB()))});
    const QJsonArray steps = o["steps"].toArray();
    QCOMPARE(steps.size(), kSteps);
    for (int p = 0; p < kSteps; ++p) {
        const QJsonObject s = steps[p].toObject();
        QVERIFY(std::fabs(s["ib_mA"].toDouble() - sweepB().ib(p)) < 5e-5);
        QVERIFY(s.contains("hfe") && s.contains("vaf_V") && s.contains("active"));
        if (s["active"].toBool() && s["flat_points"].toInt() >= 3) {
            QVERIFY2(std::fabs(s["hfe"].toDouble() / 300 - 1) < 0.06,
                     qPrintable(QString::number(p)));
            QVERIFY(s["vaf_V"].toDouble() > 30 && s["vaf_V"].toDouble() < 120);
        }
    }
    // The last step is saturated at its last point: it has no flat region and says so.
    QVERIFY(!steps[kSteps - 1].toObject()["active"].toBool());
    QVERIFY(steps[kSteps - 1].toObject()["hfe"].isNull());
    const QJsonObject m = o["model"].toObject();
    QVERIFY(std::fabs(m["BF"].toDouble() / 300 - 1) < 0.05);
    QVERIFY(std::fabs(m["NF"].toDouble() - 1) < 0.05);
    QVERIFY(std::fabs(m["VAF"].toDouble() / 60 - 1) < 0.25);
    QVERIFY(m["IS"].toDouble() > 1e-15 && m["IS"].toDouble() < 1e-13);
    QCOMPARE(m["TNOM"].toDouble(), 25.0);
    QVERIFY(o["spice"].toString().startsWith(".model QFIT NPN(IS="));
    QCOMPARE(o["gain_group"].toObject()["name"].toString(), QString("B"));
}

void TestReportCli::separatorsAndLineEndsReadAlike() {
    QJsonObject a = json({write(dir_, "lf.txt", formatResults(sweepB(), '.', "\n"))});
    QJsonObject b = json({write(dir_, "crlf.txt", formatResults(sweepB(), ',', "\r\n") + "\r\n")});
    QVERIFY(!a.isEmpty());
    a.remove("file");
    b.remove("file");
    QCOMPARE(a, b);
}

void TestReportCli::csvTable() {
    const QString csv = dir_.filePath("t.csv");
    QCOMPARE(run({"--csv", csv, write(dir_, "b.txt", formatResults(sweepB(), ','))}).status, 0);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + kSteps * kPoints);
    QCOMPARE(lines[0], QByteArray("step,base_duty,ib_mA,vce_V,ic_mA"));
    for (int p = 0; p < kSteps; ++p)
        for (int j = 0; j < kPoints; ++j) {
            const QList<QByteArray> c = lines[1 + p * kPoints + j].split(',');
            QCOMPARE(c.size(), 5);
            QCOMPARE(c[0].toInt(), p);
            QCOMPARE(c[1].toInt(), baseDuty(p));
            QVERIFY(std::fabs(c[2].toDouble() - sweepB().ib(p)) < 5e-5);
            QVERIFY(std::fabs(c[3].toDouble() - sweepB().vce(p, j)) < 5e-5);
            QVERIFY(std::fabs(c[4].toDouble() - sweepB().ic(p, j)) < 5e-5);
        }
}

void TestReportCli::plots_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("svg") << "p.svg" << QByteArray("<svg");
    QTest::newRow("png") << "p.PNG" << QByteArray("\x89PNG");
    QTest::newRow("pdf") << "p.pdf" << QByteArray("%PDF");
}

void TestReportCli::plots() {
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    const QString out = dir_.filePath(name);
    const Run r = run({"--plot", out, write(dir_, "b.txt", formatResults(sweepB()))});
    QCOMPARE(r.status, 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.size() > 2000);
    QVERIFY(magic == "<svg" ? bytes.contains(magic) : bytes.startsWith(magic));
}

void TestReportCli::pngKeepsEveryCurveInsideItsFrame() {
    const QString out = dir_.filePath("family.png");
    QCOMPARE(run({"--plot", out, write(dir_, "b.txt", formatResults(sweepB())),
                  write(dir_, "b2.txt", formatResults(sweepB2()))})
                 .status,
             0);
    const QImage image(out);
    QCOMPARE(image.size(), QSize(kPlotWidth, kPlotHeight));
    const PlotLayout l = plotLayout();
    // The pens are at most 3 px wide and the markers 5.5 px in radius.
    const QList<QRectF> allowed = {l.family.adjusted(-3, -3, 3, 3),
                                   l.familyLegend.adjusted(-3, -3, 3, 3),
                                   l.input.adjusted(-6, -6, 6, 6),
                                   l.inputLog.adjusted(-6, -6, 6, 6),
                                   l.inputLegend,
                                   l.inputLogLegend};
    int inFamily[kSteps] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            for (int p = 0; p < kSteps; ++p) {
                if (px != stepColour(p).rgb()) continue;
                bool inside = false;
                for (const QRectF& r : allowed) inside = inside || r.contains(x + 0.5, y + 0.5);
                QVERIFY2(inside,
                         qPrintable(QString("step %1 colour at %2,%3").arg(p).arg(x).arg(y)));
                if (l.family.contains(x + 0.5, y + 0.5)) ++inFamily[p];
            }
        }
    for (int p = 0; p < kSteps; ++p) QVERIFY2(inFamily[p] > 50, qPrintable(QString::number(p)));
}

void TestReportCli::compare() {
    const QString a = write(dir_, "b.txt", formatResults(sweepB()));
    const QString b = write(dir_, "b2.txt", formatResults(sweepB2()));
    const Run r = run({a, b});
    QCOMPARE(r.status, 0);
    QVERIFY(QString::fromUtf8(r.out).contains("Comparison: " + b + " against " + a));
    const QJsonObject o = json({a, b});
    const QJsonArray steps = o["compare"].toObject()["steps"].toArray();
    QCOMPARE(steps.size(), kSteps);
    // 10 % more gain shows at every step both transistors drive into the flat region.
    const QJsonArray first = o["steps"].toArray(),
                     second = o["second"].toObject()["steps"].toArray();
    int compared = 0;
    for (int p = 0; p < kSteps; ++p) {
        if (!first[p].toObject()["hfe"].isDouble() || !second[p].toObject()["hfe"].isDouble()) {
            QVERIFY(steps[p].toObject()["hfe_mismatch_pct"].isNull());
            continue;
        }
        const double d = steps[p].toObject()["hfe_mismatch_pct"].toDouble();
        QVERIFY2(d > 7 && d < 13, qPrintable(QString("step %1: %2 %").arg(p).arg(d)));
        QVERIFY(std::fabs(steps[p].toObject()["vbe_mismatch_pct"].toDouble()) < 3);
        ++compared;
    }
    QVERIFY(compared >= 5);
    // A sweep against itself matches to the last digit.
    for (const QJsonValue& v : json({a, a})["compare"].toObject()["steps"].toArray())
        QCOMPARE(v.toObject()["vbe_mismatch_pct"].toDouble(), 0.0);
}

void TestReportCli::unwritableOutput() {
    const QString path = write(dir_, "b.txt", formatResults(sweepB()));
    const QString out = dir_.filePath("no/such/folder/p.png");
    const Run r = run({"--plot", out, path});
    QCOMPARE(r.status, 1);
    QVERIFY(QString::fromUtf8(r.err).startsWith("bjt-report: " + out + ": "));
    QCOMPARE(r.err.count('\n'), 1);
}

QTEST_GUILESS_MAIN(TestReportCli)
#include "tst_report_cli.moc"
