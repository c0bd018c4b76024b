// bjt-report as a user runs it: exit status and one-line messages for bad input, the summary,
// the JSON object, the CSV table, the plots in three formats with every curve inside its frame,
// "-" as standard output, and the comparison of two sweeps, each in colours and a model name of
// its own.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "report/gain_curve.h"
#include "report/plots.h"
#include "report/record.h"
#include "report/report_text.h"
#include "report/results_table.h"
#include "tests/support/program_run.h"
#include "tests/support/simulated_record.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

namespace {

using Run = ProgramRun;

// Each call starts the program afresh, so no state passes from one run to the next except through
// files. The tests give no working directory unless they care where a relative name such as "-"
// would land.
Run run(const QStringList& args, const QString& workingDirectory = QString()) {
    return runProgram(BJT_REPORT, args, QProcessEnvironment::systemEnvironment(), workingDirectory);
}

// Simulated once, on first use, and then shared by every test as a const reference. The parameters
// come back as expectations further down: gain 300 and VAF 60 are what jsonObject() looks for,
// within tolerances, and 1.8e-14 lies inside its IS range. Changing one here means changing those
// checks too.
const ResultsTable& sweepB() {
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1.0, 60));
    return t;
}
// Its neighbour on the bench: 10 % more gain, the rest the same.
const ResultsTable& sweepB2() {
    // 330 against 300 is the 10 % that compare() expects to find, between 7 and 13 %, at each step
    // where both sweeps have a gain.
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 330, 1.0, 60, 7));
    return t;
}

// Returns the full path, or an empty string if the file cannot be opened. An existing file is
// truncated, so tests can reuse a name such as b.txt. Folders are not created: a name with a
// subfolder needs mkpath first. The file is closed when f goes out of scope, so its bytes are
// written out before the caller starts the program on it.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return f.fileName();
}

// A run that fails gives an empty object, not a test failure. Callers therefore need at least one
// check that an empty object cannot pass, such as the number of steps or isEmpty().
QJsonObject json(const QStringList& args) {
    const Run r = run(QStringList{"--json"} + args);
    return r.status == 0 ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

// The second word of the SPICE line: ".model b NPN(IS=..." gives "b".
QString model(const QJsonObject& sweep) { return sweep["spice"].toString().section(' ', 1, 1); }

// Hue is an angle, so the distance goes the shorter way round: 350 and 10 differ by 340, which
// gives 20. Both colours must have a hue, since QColor reports -1 for greys.
int hueDistance(const QColor& a, const QColor& b) {
    const int d = std::abs(a.hue() - b.hue());
    return std::min(d, 360 - d);
}

}  // namespace

// The slots run the real program on files they write themselves and judge it by exit status,
// output streams and files. A slot with a _data twin runs once per row of that table.
class TestReportCli : public QObject {
    Q_OBJECT
private slots:
    void rejects_data();
    void rejects();
    void summary();
    void jsonObject();
    void separatorsAndLineEndsReadAlike();
    void csvTable();
    void standardOutput_data();
    void standardOutput();
    void oneDocumentOnStandardOutput_data();
    void oneDocumentOnStandardOutput();
    void plots_data();
    void plots();
    void pngKeepsEveryCurveInsideItsFrame();
    void compare();
    void compareNamesModelsAfterTheirFiles_data();
    void compareNamesModelsAfterTheirFiles();
    void compareDrawsEachFileInItsOwnColours();
    void unwritableOutput();
    void matchGroupsAFolder();
    void circuitGivenForARecord();

private:
    // One folder for all the tests, removed with the object. Files from earlier tests are still
    // there, so each test writes its own input again before using it, and nothing may ever write
    // absent.txt, which rejects() needs to be missing.
    QTemporaryDir dir_;
};

void TestReportCli::rejects_data() {
    QTest::addColumn<QByteArray>("text");  // empty: the file is not there
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");  // after "bjt-report: ", %1 the file
    QByteArray shortLine = formatResults(sweepB());
    // A line of the results text ends with a separator, so an "x" put just before the first line
    // break stands as a field of its own, the 19th.
    shortLine.insert(shortLine.indexOf('\n'), "x");
    // Empty text makes rejects() pass a path that does not exist. That is why the next row, for an
    // empty file, holds a single line break instead of no bytes at all.
    QTest::newRow("missing file") << QByteArray() << QStringList()
                                  << "%1: No such file or directory";
    QTest::newRow("empty") << QByteArray("\n") << QStringList() << "%1: line 1: the file is empty";
    QTest::newRow("junk after the first line")
        << shortLine << QStringList() << "%1: line 1, field 19: more than 18 fields; a line has 18";
    QTest::newRow("cut off")
        << formatResults(sweepB()).left(24 * 163 + 9 * 9 + 7) << QStringList()
        << "%1: the file ends after line 25 of 51; line 25 has 10 of its 18 fields";
    QTest::newRow("plot extension") << formatResults(sweepB()) << QStringList{"--plot", "p.gif"}
                                    << "p.gif: the plot's extension must be .svg, .png or .pdf";
    QTest::newRow("supply out of range")
        << formatResults(sweepB()) << QStringList{"--supply", "50"}
        << "--supply 50: a supply in volts from 1.8 to 5.5 expected";
    // The option takes a decimal point only, although results texts may be written with decimal
    // commas.
    QTest::newRow("supply that is no number")
        << formatResults(sweepB()) << QStringList{"--supply", "4,8"}
        << "--supply 4,8: a supply in volts from 1.8 to 5.5 expected";
    QTest::newRow("collector resistor of 0 ohm")
        << formatResults(sweepB()) << QStringList{"--rc", "0"}
        << "--rc 0: a resistance in ohms from 1 to 1e8 expected";
    // Many number parsers accept "inf" as a value, so the option has to turn it down as well as
    // plain junk.
    QTest::newRow("base resistor that is no number")
        << formatResults(sweepB()) << QStringList{"--rb", "inf"}
        << "--rb inf: a resistance in ohms from 1 to 1e8 expected";
    QTest::newRow("circuit given for a results text")
        << formatResults(sweepB()) << QStringList{"--rb", "55100"}
        << "%1: --supply, --rc and --rb convert a measurement record's counts; this is a "
           "results text";
    // The text after the prefix is QCommandLineParser's own wording. The option is one letter
    // longer than the real --plot, so a near miss must not be taken for it.
    QTest::newRow("unknown option")
        << formatResults(sweepB()) << QStringList{"--plots"} << "Unknown option 'plots'.";
}

// Bad input has one form throughout: status 2, nothing on standard output, and exactly one line on
// standard error. The whole of that line is compared, so any extra warning fails the row too.
void TestReportCli::rejects() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const QString path =
        text.isEmpty() ? dir_.filePath("absent.txt") : write(dir_, "bad.txt", text);
    const Run r = run(options + QStringList{path});
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    // Messages about an option do not name the file, and QString::arg() prints a warning when it
    // finds no place marker to fill.
    if (message.contains("%1")) message = message.arg(path);
    QCOMPARE(QString::fromUtf8(r.err), "bjt-report: " + message + "\n");
}

void TestReportCli::summary() {
    const QString path = write(dir_, "b.txt", formatResults(sweepB()));
    // The space in the name is deliberate: the .model line must show it as an underscore,
    // BC547_bench.
    const Run r = run({"--name", "BC547 bench", path});
    QCOMPARE(r.status, 0);
    const QString s = QString::fromUtf8(r.out);
    for (const char* want :
         {"hFE a VCE = 1.0 V", "VCE(sat)/V", "VAF/V", "r^2 fit", "adattati: IS, BF, NF, VAF",
          "TNOM = 25 C", ".model BC547_bench NPN(IS=", "Gruppo di guadagno: B (hFE",
          "A 110-220 B 200-450 C 420-800", "BC547 datasheets",
          "in saturazione al suo ultimo punto"})
        QVERIFY2(s.contains(want), want);
    QVERIFY(r.err.isEmpty());
    // Each title ends where its column's figures end; the fit's quality is not called R2,
    // which is the circuit's base resistor.
    const QStringList lines = s.split('\n');
    // Searching a QStringList with a regular expression matches whole entries, so the pattern
    // needs its trailing ".*" to accept the rest of the title line.
    const int h = int(lines.indexOf(QRegularExpression("^passo duty .*")));
    QVERIFY(h >= 0);
    QVERIFY(!lines[h].contains("R2"));
    const QStringList titles = {"passo",      "duty",  "IB/uA",  "VBE/V",   "IC/mA",  "hFE",
                                "VCE(sat)/V", "VAF/V", "+-1s/V", "r^2 fit", "rms/uA", "punti"};
    // The rows for the steps must follow the title line directly, with nothing in between.
    for (int p = 0; p < kSteps; ++p) {
        // Figures are taken as runs of non-blank characters and paired with the titles from left
        // to right. Each column therefore has to print something at every step, even where there
        // is no value, or the later figures would be paired with the wrong titles.
        QRegularExpressionMatchIterator figures =
            QRegularExpression("\\S+").globalMatch(lines[h + 1 + p]);
        for (const QString& title : titles) {
            QVERIFY(figures.hasNext());
            // Both sides are the position just past the last character. "duty" starts at 6 and is
            // 4 long, so the duty figure must end at 10 in each row.
            QCOMPARE(figures.next().capturedEnd(), lines[h].indexOf(title) + title.size());
        }
    }
}

void TestReportCli::jsonObject() {
    const QJsonObject o = json({write(dir_, "b.txt", formatResults(sweepB()))});
    const QJsonArray steps = o["steps"].toArray();
    QCOMPARE(steps.size(), kSteps);
    for (int p = 0; p < kSteps; ++p) {
        const QJsonObject s = steps[p].toObject();
        // 5e-5 is half a unit in the fourth decimal, which allows for a value rounded to four
        // decimals and no more.
        QVERIFY(std::fabs(s["ib_mA"].toDouble() - sweepB().ib(p)) < 5e-5);
        // The keys must be there at every step, even where the value is null, so that a reader
        // need not tell a missing key from a missing result.
        QVERIFY(s.contains("hfe") && s.contains("vaf_V") && s.contains("active"));
        // Gain and VAF are judged only at steps with an active region and at least three flat
        // points. The gain may then lie from 282 to 318, and VAF from half to twice the simulated
        // 60.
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
    // The fitted model is held closer than single steps: BF from 285 to 315 here, and VAF from 45
    // to 75 below.
    QVERIFY(std::fabs(m["BF"].toDouble() / 300 - 1) < 0.05);
    // NF from one whole-count VBE per step: 5.9 % high on this board's dithered converter.
    QVERIFY2(std::fabs(m["NF"].toDouble() - 1) < 0.07,
             qPrintable(QString::number(m["NF"].toDouble())));
    QVERIFY(std::fabs(m["VAF"].toDouble() / 60 - 1) < 0.25);
    QVERIFY(m["IS"].toDouble() > 1e-15 && m["IS"].toDouble() < 1e-13);
    QCOMPARE(m["TNOM"].toDouble(), 25.0);
    // Without --name the model is named after its file.
    QVERIFY(o["spice"].toString().startsWith(".model b NPN(IS="));
    QCOMPARE(o["gain_group"].toObject()["name"].toString(), QString("B"));
}

void TestReportCli::separatorsAndLineEndsReadAlike() {
    const QStringList name = {"--name", "Q"};  // else each model is named after its file
    QJsonObject a =
        json(name + QStringList{write(dir_, "lf.txt", formatResults(sweepB(), '.', "\n"))});
    QJsonObject b = json(
        name + QStringList{write(dir_, "crlf.txt", formatResults(sweepB(), ',', "\r\n") + "\r\n")});
    // As a spreadsheet saves it: a header, tabs, no padding, blank lines after it.
    QByteArray sheet = "VBE\tIB\r\n";
    // The comma passed here is the decimal mark; the cells themselves are separated by semicolons.
    for (const QByteArray& line : formatResults(sweepB(), ',').split('\n')) {
        QList<QByteArray> cells = line.split(';');
        // Each line ends with a semicolon, so split() leaves one last cell that holds no figure.
        // Kept, it would add a column to the sheet.
        cells.removeLast();
        for (QByteArray& c : cells) c = c.trimmed();
        sheet += cells.join('\t') + "\r\n";
    }
    QJsonObject c = json(name + QStringList{write(dir_, "sheet.txt", sheet + "\r\n\r\n")});
    // Without this, three failed runs would give three empty objects and the comparisons below
    // would pass.
    QVERIFY(!a.isEmpty());
    // The inputs have different file names, and the object records them, so this key has to go
    // before the rest can be compared.
    a.remove("file");
    b.remove("file");
    c.remove("file");
    QCOMPARE(a, b);
    QCOMPARE(a, c);
}

void TestReportCli::csvTable() {
    const QString csv = dir_.filePath("t.csv");
    // The input has decimal commas on purpose: the table must still come out with decimal points,
    // since a comma there separates fields. A comma let through would give more than five fields
    // or a wrong figure.
    QCOMPARE(run({"--csv", csv, write(dir_, "b.txt", formatResults(sweepB(), ','))}).status, 0);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Trimming drops the final line break, which would otherwise count as one more, empty, line.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + kSteps * kPoints);
    QCOMPARE(lines[0], QByteArray("step,base_duty,ib_mA,vce_V,ic_mA"));
    for (int p = 0; p < kSteps; ++p)
        for (int j = 0; j < kPoints; ++j) {
            // The rows run through all the points of one step before the next step starts, after
            // one title line. The first point of step 2 is thus at 1 + 2 * kPoints.
            const QList<QByteArray> c = lines[1 + p * kPoints + j].split(',');
            QCOMPARE(c.size(), 5);
            QCOMPARE(c[0].toInt(), p);
            QCOMPARE(c[1].toInt(), baseDuty(p));
            QVERIFY(std::fabs(c[2].toDouble() - sweepB().ib(p)) < 5e-5);
            QVERIFY(std::fabs(c[3].toDouble() - sweepB().vce(p, j)) < 5e-5);
            QVERIFY(std::fabs(c[4].toDouble() - sweepB().ic(p, j)) < 5e-5);
        }
}

void TestReportCli::standardOutput_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("--csv -") << "--csv";
    QTest::newRow("--plot -") << "--plot";
}

// "-" writes to standard output, which then carries that document alone.
void TestReportCli::standardOutput() {
    QFETCH(QString, option);
    const QString in = write(dir_, "b.txt", formatResults(sweepB()));
    // Each row runs in an empty folder of its own, "csv" or "plot", so that a file made by mistake
    // would be the only thing in it.
    const QString cwd = dir_.filePath(option.mid(2));
    QVERIFY(QDir().mkpath(cwd));
    const Run r = run({option, "-", in}, cwd);
    QCOMPARE(r.status, 0);
    QVERIFY(r.err.isEmpty());
    QVERIFY(QDir(cwd).isEmpty());  // no file named "-"
    if (option == "--csv") {
        // The qualification is needed: inside this class the plain name csvTable means the test
        // slot. The bytes must equal what the library function returns, so even one extra line
        // fails.
        QCOMPARE(r.out, bjtreport::csvTable(sweepB()));
    } else {
        QVERIFY(r.out.startsWith("<?xml"));
        QVERIFY(r.out.contains("<svg"));
        QVERIFY(r.out.trimmed().endsWith("</svg>"));
        QVERIFY(!r.out.contains("Results:"));
    }
}

// The options stand in another order than in the message in the last two rows: the message has a
// fixed order, --json, --csv, --plot, whatever the user typed.
void TestReportCli::oneDocumentOnStandardOutput_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("--json, --csv -") << QStringList{"--json", "--csv", "-"}
                                     << "--json and --csv - both write to standard output; give "
                                        "one of them a file";
    QTest::newRow("--csv -, --plot -") << QStringList{"--plot", "-", "--csv", "-"}
                                       << "--csv - and --plot - both write to standard output; "
                                          "give one of them a file";
    QTest::newRow("all three") << QStringList{"--csv", "-", "--plot", "-", "--json"}
                               << "--json, --csv - and --plot - all write to standard output; "
                                  "give all but one a file";
}

void TestReportCli::oneDocumentOnStandardOutput() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const Run r = run(options + QStringList{write(dir_, "b.txt", formatResults(sweepB()))});
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(QString::fromUtf8(r.err), "bjt-report: " + message + "\n");
}

void TestReportCli::plots_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("svg") << "p.svg" << QByteArray("<svg");
    // The capitals check that the extension is recognised whatever its case. The first byte of a
    // PNG file is 0x89, and the escape ends there because P is no hexadecimal digit.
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
    // A lower bound that a bare header or an empty page is unlikely to reach; the magic bytes
    // alone would not tell it from a drawing.
    QVERIFY(bytes.size() > 2000);
    // An SVG file may open with an XML declaration, so its tag is looked for anywhere; the other
    // two signatures must come first.
    QVERIFY(magic == "<svg" ? bytes.contains(magic) : bytes.startsWith(magic));
}

void TestReportCli::pngKeepsEveryCurveInsideItsFrame() {
    const QString out = dir_.filePath("family.png");
    QCOMPARE(run({"--plot", out, write(dir_, "b.txt", formatResults(sweepB())),
                  write(dir_, "b2.txt", formatResults(sweepB2()))})
                 .status,
             0);
    const QImage image(out);
    // The layout's rectangles can be used as pixel coordinates below only if the image has exactly
    // the plot's size.
    QCOMPARE(image.size(), QSize(kPlotWidth, kPlotHeight));
    const PlotLayout l = plotLayout();
    // The pens are at most 3 px wide and the markers 5.5 px in radius; each sweep has its
    // colours.
    const QList<QRectF> allowed = {l.family.adjusted(-3, -3, 3, 3),
                                   l.familyLegend.adjusted(-3, -3, 3, 3),
                                   l.input.adjusted(-6, -6, 6, 6),
                                   l.inputLog.adjusted(-6, -6, 6, 6),
                                   l.inputLegend,
                                   l.inputLogLegend};
    // Pixels found in the family plot, by sweep and step.
    int inFamily[2][kSteps] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            for (size_t k = 0; k < 2; ++k)
                for (int p = 0; p < kSteps; ++p) {
                    // Only pixels of the exact curve colour count. Edge pixels that smoothing has
                    // blended with the background are passed over, so the test follows the solid
                    // part of each line.
                    if (px != curveColour(k, 2, p).rgb()) continue;
                    bool inside = false;
                    // The centre of the pixel is tested, hence the half added to both coordinates.
                    for (const QRectF& r : allowed) inside = inside || r.contains(x + 0.5, y + 0.5);
                    QVERIFY2(inside, qPrintable(QString("sweep %1 step %2 colour at %3,%4")
                                                    .arg(k)
                                                    .arg(p)
                                                    .arg(x)
                                                    .arg(y)));
                    // Counted against the frame itself, without the margin for the pen that the
                    // check above allows.
                    if (l.family.contains(x + 0.5, y + 0.5)) ++inFamily[k][p];
                }
        }
    // A curve that was never drawn would pass the check on position, so each must also leave more
    // than 50 pixels in the family plot.
    for (int k = 0; k < 2; ++k)
        for (int p = 0; p < kSteps; ++p)
            QVERIFY2(inFamily[k][p] > 50, qPrintable(QString("sweep %1 step %2").arg(k).arg(p)));
}

void TestReportCli::compare() {
    const QString a = write(dir_, "b.txt", formatResults(sweepB()));
    const QString b = write(dir_, "b2.txt", formatResults(sweepB2()));
    const Run r = run({a, b});
    QCOMPARE(r.status, 0);
    // The header names the files in the order of their columns, the first one's hFE(1).
    QVERIFY2(QString::fromUtf8(r.out).contains("Confronto: " + a + " (1) con " + b + " (2)"),
             qPrintable(QString::fromUtf8(r.out)));
    // With two files the first sweep keeps its usual place at the top level, the second is under
    // "second", and the differences step by step are under "compare".
    const QJsonObject o = json({a, b});
    const QJsonArray steps = o["compare"].toObject()["steps"].toArray();
    QCOMPARE(steps.size(), kSteps);
    // 10 % more gain shows at every step both transistors drive into the flat region.
    const QJsonArray first = o["steps"].toArray(),
                     second = o["second"].toObject()["steps"].toArray();
    int compared = 0;
    for (int p = 0; p < kSteps; ++p) {
        // With no gain on one side there is nothing to compare, and the mismatch must be null and
        // not a number such as 0 or 100.
        if (!first[p].toObject()["hfe"].isDouble() || !second[p].toObject()["hfe"].isDouble()) {
            QVERIFY(steps[p].toObject()["hfe_mismatch_pct"].isNull());
            continue;
        }
        const double d = steps[p].toObject()["hfe_mismatch_pct"].toDouble();
        // The sign counts too: the second file has the higher gain, and that must come out
        // positive.
        QVERIFY2(d > 7 && d < 13, qPrintable(QString("step %1: %2 %").arg(p).arg(d)));
        QVERIFY(std::fabs(steps[p].toObject()["vbe_mismatch_pct"].toDouble()) < 3);
        ++compared;
    }
    // Guards against a loop that skipped nearly every step and so proved nothing.
    QVERIFY(compared >= 5);
    // Under that header hFE(1) is the first file's gain and hFE(2) the second's.
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    const qsizetype head = lines.indexOf(QRegularExpression("^passo duty +hFE\\(1\\).*"));
    QVERIFY(head > 0);
    for (int p = 0; p < kSteps; ++p) {
        // Split at blanks, a row gives step, duty, hFE(1) and hFE(2) as fields 0 to 3.
        const QStringList f = lines[head + 1 + p].split(' ', Qt::SkipEmptyParts);
        const QJsonValue h1 = first[p].toObject()["hfe"], h2 = second[p].toObject()["hfe"];
        if (!h1.isDouble() || !h2.isDouble()) continue;
        // Compared as text with one decimal: a gain of 297.34 in the JSON object must read 297.3
        // in the summary.
        QCOMPARE(f[2], QString::number(h1.toDouble(), 'f', 1));
        QCOMPARE(f[3], QString::number(h2.toDouble(), 'f', 1));
    }
    // A sweep against itself matches to the last digit.
    for (const QJsonValue& v : json({a, a})["compare"].toObject()["steps"].toArray())
        QCOMPARE(v.toObject()["vbe_mismatch_pct"].toDouble(), 0.0);
}

void TestReportCli::compareNamesModelsAfterTheirFiles_data() {
    QTest::addColumn<QStringList>("files");  // relative to the test's folder
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("models");
    QTest::newRow("after the files")
        << QStringList{"b.txt", "b2.txt"} << QStringList() << QStringList{"b", "b2"};
    // One --name serves both files, so the second model takes the suffix _2 to stay distinct.
    QTest::newRow("--name") << QStringList{"b.txt", "b2.txt"}
                            << QStringList{"--name", "BC547 bench"}
                            << QStringList{"BC547_bench", "BC547_bench_2"};
    // The names differ only in case. SPICE does not tell q1 from Q1, so the second needs a suffix
    // as if they were equal.
    QTest::newRow("the same name in two folders")
        << QStringList{"run1/q1.txt", "run2/Q1.txt"} << QStringList() << QStringList{"q1", "Q1_2"};
    // A leading digit gets a Q in front, and the dash, the space and the inner dot become
    // underscores. Only the last extension is dropped, so "v2" stays in the name.
    QTest::newRow("a name SPICE would not take")
        << QStringList{"2024-05 bench.v2.txt", "b2.txt"} << QStringList()
        << QStringList{"Q2024_05_bench_v2", "b2"};
    QTest::newRow("one file, --name")
        << QStringList{"b.txt"} << QStringList{"--name", "Q1"} << QStringList{"Q1"};
}

void TestReportCli::compareNamesModelsAfterTheirFiles() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, options);
    QFETCH(QStringList, models);
    QStringList paths;
    for (int k = 0; k < files.size(); ++k) {
        // For "run1/q1.txt" this makes run1; for a plain name the path is "." and nothing needs
        // making.
        QVERIFY(QDir(dir_.path()).mkpath(QFileInfo(files[k]).path()));
        paths << write(dir_, files[k], formatResults(k == 0 ? sweepB() : sweepB2()));
    }
    const QJsonObject o = json(options + paths);
    QCOMPARE(model(o), models[0]);
    if (models.size() > 1) QCOMPARE(model(o["second"].toObject()), models[1]);
    // A second run without --json, since the summary must carry the same model names as the JSON
    // object.
    const QString summary = QString::fromUtf8(run(options + paths).out);
    for (const QString& m : models)
        QVERIFY2(summary.contains(".model " + m + " NPN("), qPrintable(m));
}

void TestReportCli::compareDrawsEachFileInItsOwnColours() {
    // No colour of one sweep is near a colour of the other.
    for (int p = 0; p < kSteps; ++p)
        for (int q = 0; q < kSteps; ++q)
            QVERIFY2(hueDistance(curveColour(0, 2, p), curveColour(1, 2, q)) >= 90,
                     qPrintable(QString("steps %1 and %2").arg(p).arg(q)));
    // The two folders let two files share the name b.txt, for the legend check at the end.
    QVERIFY(QDir(dir_.path()).mkpath("left") && QDir(dir_.path()).mkpath("right"));
    const QString a = write(dir_, "left/b.txt", formatResults(sweepB()));
    const QString b = write(dir_, "b2.txt", formatResults(sweepB2()));
    const QString same = write(dir_, "right/b.txt", formatResults(sweepB2()));
    const QString svgPath = dir_.filePath("compare.svg");
    QCOMPARE(run({"--plot", svgPath, a, b}).status, 0);
    QFile f(svgPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    for (size_t k = 0; k < 2; ++k)
        for (int p = 0; p < kSteps; ++p)
            QVERIFY2(svg.contains("stroke=\"" + curveColour(k, 2, p).name().toLatin1() + "\""),
                     qPrintable(QString("sweep %1 step %2").arg(k).arg(p)));
    // The colours used for the steps of a single sweep must not turn up as strokes when two are
    // compared.
    for (int p = 0; p < kSteps; ++p)
        QVERIFY(!svg.contains("stroke=\"" + stepColour(p).name().toLatin1() + "\""));
    // The legends name the files, by their paths where the names are alike.
    QVERIFY(svg.contains(">b.txt</text>") && svg.contains(">b2.txt</text>"));
    QVERIFY(svg.contains(">b.txt: misure"));
    // Here both files are called b.txt, so the legends must add the folder. In the earlier plot
    // the ">" straight before the name showed that no path was given.
    const Run r = run({"--plot", "-", a, same});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.contains("left/b.txt</text>") && r.out.contains("right/b.txt</text>"));
}

void TestReportCli::unwritableOutput() {
    const QString path = write(dir_, "b.txt", formatResults(sweepB()));
    const QString out = dir_.filePath("no/such/folder/p.png");
    const Run r = run({"--plot", out, path});
    // Status 1 sets a failure to write apart from bad input or options, which end with 2.
    QCOMPARE(r.status, 1);
    QVERIFY(QString::fromUtf8(r.err).startsWith("bjt-report: " + out + ": "));
    QCOMPARE(r.err.count('\n'), 1);
}

// --match as a user runs it: a folder of part files and a stray file, the pairs found, the stray
// file named, the sheet drawn (which needs the GUI application the other outputs do without).
void TestReportCli::matchGroupsAFolder() {
    // A folder of its own, since dir_ still holds the files of other tests and they would be taken
    // for parts or strays.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The parts differ only in label, gain and VBE, so only these can decide the pairs.
    const auto part = [&](const char* label, const char* hfe, const char* vbe) {
        write(folder, QString::fromLatin1(label) + ".txt",
              QByteArray("BJT part 1\nlabel=") + label + "\nic_mA=1\nvce_V=3\nhfe=" + hfe +
                  "\nhfe_sigma=0.4\nvbe_V=" + vbe + "\nvbe_sigma_V=2e-05\nib_uA=3.9\n" +
                  "ib_sigma_uA=0.01\n");
    };
    // Q1 and Q3 lie 2 in gain and 0.5 mV in VBE apart, Q2 and Q4 4 and 1 mV. Q5 is 96 in gain and
    // 40 mV away from its nearest neighbour, so it has to be left over.
    part("Q1", "250", "0.6500");
    part("Q2", "300", "0.6400");
    part("Q3", "252", "0.6505");
    part("Q4", "304", "0.6410");
    part("Q5", "400", "0.6000");
    write(folder, "notes.txt", "not a part\n");
    const QString sheet = dir_.filePath("sheet.png");
    const Run r = run({"--match", folder.path(), "--json", "--sheet", sheet});
    QCOMPARE(r.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonArray groups = o.value("groups").toArray();
    QCOMPARE(groups.size(), 2);
    QStringList pairs;
    for (const QJsonValue& g : groups) {
        QStringList members;
        for (const QJsonValue& p : g.toObject().value("parts").toArray()) members << p.toString();
        // Members and pairs are sorted because their order in the output is not what is tested
        // here.
        members.sort();
        pairs << members.join('+');
    }
    pairs.sort();
    QCOMPARE(pairs, (QStringList{"Q1+Q3", "Q2+Q4"}));
    QCOMPARE(o.value("left_over").toArray().size(), 1);
    QCOMPARE(o.value("left_over").toArray().at(0).toString(), QStringLiteral("Q5"));
    // The stray file is reported but does not fail the run, whose status was 0 above.
    QCOMPARE(o.value("refused").toArray().size(), 1);
    QVERIFY(o.value("refused").toArray().at(0).toObject().value("file").toString().endsWith(
        "notes.txt"));
    QImage image(sheet);
    // An image that is missing or cannot be read is null; the program's own error text is then
    // shown as the reason.
    QVERIFY2(!image.isNull(), r.err.constData());
    // Without a folder it says so on one line.
    const Run none = run({"--match"});
    QCOMPARE(none.status, 2);
    QCOMPARE(none.err.count('\n'), 1);
}

// A record made without calibration on a board at 4.8 V with 335 and 55100 ohm: given that
// circuit, the report converts its counts as the record that carries it in its header, where
// the nominal circuit puts every step's VBE some 25 mV high.
void TestReportCli::circuitGivenForARecord() {
    bjtsim::CircuitParams board = testing::transistorParams(1.8e-14, 300, 1.0, 60);
    board.supply = 4.8;
    board.rc = 335;
    board.rb = 55100;
    // The counts come from the altered board, while the header still states 330 and 56000 ohm.
    // Converting by the header alone is therefore wrong on purpose.
    const QByteArray nominal = testing::simulatedRecord(board);
    QByteArray own = nominal;
    // replace() does nothing if the text is not found. A change in the header's wording would show
    // up only as a mismatch between the two conversions below.
    own.replace("# collector_resistor_ohm: 330\n", "# collector_resistor_ohm: 335\n");
    own.replace("# base_resistor_ohm: 56000\n", "# base_resistor_ohm: 55100\n");
    for (const char* n : {"1", "2"}) {
        const int from = own.indexOf(QByteArray("# sweep: ") + n);
        // The supply line goes in directly after the line that opens its sweep, one for each of
        // the two sweeps.
        own.insert(own.indexOf('\n', from) + 1,
                   QByteArray("# supply: ") + n + " supply_v=4.8000 from=reference\n");
    }
    const QString nominalPath = write(dir_, "nominal.csv", nominal);
    const QJsonArray given =
        json({"--supply", "4.8", "--rc", "335", "--rb", "55100", nominalPath})["steps"].toArray();
    const QJsonArray header = json({write(dir_, "own.csv", own)})["steps"].toArray();
    // The same file with no options, converted with the nominal circuit, shows that the options
    // make a difference at all.
    const QJsonArray assumed = json({nominalPath})["steps"].toArray();
    QCOMPARE(given.size(), kSteps);
    QCOMPARE(header.size(), kSteps);
    QCOMPARE(assumed.size(), kSteps);
    for (int p = 0; p < kSteps; ++p) {
        const QJsonObject g = given[p].toObject(), h = header[p].toObject();
        // QCOMPARE on doubles allows only a tiny relative difference, so the two ways of giving
        // the circuit have to agree practically to the last digit.
        QCOMPARE(g["vbe_V"].toDouble(), h["vbe_V"].toDouble());
        QCOMPARE(g["ib_mA"].toDouble(), h["ib_mA"].toDouble());
        const double offmV =
            (assumed[p].toObject()["vbe_V"].toDouble() - g["vbe_V"].toDouble()) * 1e3;
        QVERIFY2(offmV > 20 && offmV < 32, qPrintable(QString::number(offmV)));
    }
}

// The test itself needs no window system: QImage and QColor work without a GUI application, and
// the drawing is done in the program it starts.
QTEST_GUILESS_MAIN(TestReportCli)
#include "tst_report_cli.moc"
