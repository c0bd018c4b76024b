// The grouping as a command: its arguments, and what it prints for a series' folder.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "matching/match_command.h"
#include "matching/part_file.h"
#include "report/input_file.h"
#include "tests/support/test_folder.h"

using namespace matching;

namespace {

// Passes readInputFile on in the form runMatchCommand takes its file reader, so the tests read
// real files from disk.
bool readBounded(const QString& path, QByteArray* bytes, QString* error) {
    return bjtreport::readInputFile(path, bytes, error);
}

// Stands in for the reader of measurement records. An empty optional means "not a record", unlike
// false, which means a record that gives no figures. With this reader a file that is not a part
// ends up refused as "neither a part nor a record".
std::optional<bool> noRecords(const QByteArray&, const QString&, const OperatingPoint&, Part*,
                              QString*) {
    return std::nullopt;
}

// The base current is derived so that the file agrees with itself: 1 mA at hFE 250 gives 1 * 1000
// / 250 = 4 uA. No label is set, so the Q1 that summary() expects can come only from the file's
// name. A failed QVERIFY leaves this helper, not the test that called it. The file is closed when
// the function returns, so its text is on disk before the command runs.
void writePart(const QString& path, double vbeV, double hfe, double icMa = 1) {
    PartFile f;
    f.icMa = icMa;
    f.vceV = 3;
    f.part.vbeV = vbeV;
    f.part.hfe = hfe;
    f.ibUa = icMa * 1000 / hfe;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(partFileText(f));
}

}  // namespace

class TestMatchCommand : public QObject {
    Q_OBJECT
private slots:
    // One expected column serves both outcomes, so a command that is wrongly refused shows its
    // error message in the failed comparison.
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // the command as read, or the error
        QTest::newRow("defaults") << QStringList{"serie"} << "serie 2 2 5 - - text";
        // The folder comes last here and first in other rows: its place among the options does not
        // matter.
        QTest::newRow("all") << QStringList{"--group", "4", "--dvbe", "1.5", "--dhfe", "10",
                                            "--ic",    "2", "--vce",  "5",   "--json", "serie"}
                             << "serie 4 1.5 10 2 5 json";
        QTest::newRow("groups of six")
            << QStringList{"serie", "--group", "6"} << "serie 6 2 5 - - text";
        QTest::newRow("group of one") << QStringList{"serie", "--group", "1"}
                                      << "--group wants a whole number of at least 2, not 1";
        QTest::newRow("group not a number") << QStringList{"serie", "--group", "N"}
                                            << "--group wants a whole number of at least 2, not N";
        QTest::newRow("no tolerance")
            << QStringList{"serie", "--dvbe", "0"} << "--dvbe wants a number above 0, not 0";
        QTest::newRow("tolerance not a number")
            << QStringList{"serie", "--dhfe", "nan"} << "--dhfe wants a number above 0, not nan";
        QTest::newRow("value missing") << QStringList{"serie", "--dvbe"} << "--dvbe needs a value";
        QTest::newRow("unknown") << QStringList{"serie", "--pairs"} << "unknown option --pairs";
        QTest::newRow("no folder") << QStringList{"--json"} << "no folder given";
        QTest::newRow("two folders") << QStringList{"a", "b"} << "one folder only: a and b";
        // Half an operating point is refused; the rows above show both values given or both
        // absent.
        QTest::newRow("IC alone") << QStringList{"a", "--ic", "2"} << "--ic and --vce go together";
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        MatchCommand c;
        QString error;
        // An absent value prints as "-", which keeps "not given" apart from any number.
        // QString::number drops trailing zeros, so 2.0 reads "2" in the expected text.
        const auto point = [](const std::optional<double>& v) {
            return v ? QString::number(*v) : QStringLiteral("-");
        };
        // The order is folder, group size, VBE tolerance in mV, hFE tolerance in percent, IC, VCE,
        // format. The defaults row thus reads as pairs within 2 mV and 5 % with no operating point
        // given.
        const QString got = parseMatchCommand(arguments, &c, &error)
                                ? QStringList{c.folder,
                                              QString::number(c.tolerances.groupSize),
                                              QString::number(c.tolerances.dvbeMv),
                                              QString::number(c.tolerances.dhfePct),
                                              point(c.icMa),
                                              point(c.vceV),
                                              c.json ? "json" : "text"}
                                      .join(' ')
                                : error;
        QCOMPARE(got, expected);
    }

    // The CSV's and the sheet's files; standard output takes one document.
    void outputFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // "csv | sheet | json or text", or the error
        // Two empty paths joined with " | " leave the leading space and the double space; an empty
        // path is how the command says that the output was not asked for.
        QTest::newRow("none") << QStringList{"serie"} << " |  | text";
        // The extension is matched without regard to case, and the path is kept as typed.
        QTest::newRow("both") << QStringList{"serie", "--csv", "g.csv", "--sheet", "f.PDF"}
                              << "g.csv | f.PDF | text";
        // A lone "-" is taken as the option's value, not as an option of its own.
        QTest::newRow("csv on standard output")
            << QStringList{"--csv", "-", "serie"} << "- |  | text";
        QTest::newRow("json and the sheet")
            << QStringList{"serie", "--json", "--sheet", "f.png"} << " | f.png | json";
        QTest::newRow("csv without a file")
            << QStringList{"serie", "--csv"} << "--csv needs a file";
        // Since an empty path means no sheet, accepting this one would drop the requested sheet
        // without a word.
        QTest::newRow("sheet empty")
            << QStringList{"serie", "--sheet", ""} << "--sheet needs a file";
        // The extension is checked while parsing, so a wrong one is reported before any part is
        // read.
        QTest::newRow("sheet as svg") << QStringList{"serie", "--sheet", "f.svg"}
                                      << "f.svg: the sheet's extension must be .png or .pdf";
        QTest::newRow("two documents on standard output")
            << QStringList{"serie", "--json", "--csv", "-"}
            << "--json and --csv - both write to standard output; give --csv a file";
    }
    void outputFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        MatchCommand c;
        QString error;
        const QString got =
            parseMatchCommand(arguments, &c, &error)
                ? QStringList{c.csvPath, c.sheetPath, c.json ? "json" : "text"}.join(" | ")
                : error;
        QCOMPARE(got, expected);
    }

    // Without --ic and --vce the operating point comes from the part files, here 1 mA and 3 V. Q6
    // has the same figures as Q5 and would pair with it, but it was measured at 2 mA and is
    // refused, so Q5 stays over: its nearest neighbour, Q4, is 9.9 mV away. The spread in hFE is
    // taken against the lower value: 5/250 = 2.00 % for Q1 and Q2, 2/250 = 0.80 % for Q3 and Q4.
    void summary() {
        TestFolder t;
        writePart(t.filePath("Q1.part"), 0.6500, 250);
        writePart(t.filePath("Q2.part"), 0.6512, 255);
        writePart(t.filePath("Q3.part"), 0.6600, 250);
        writePart(t.filePath("Q4.part"), 0.6601, 252);
        writePart(t.filePath("Q5.part"), 0.6700, 252);
        writePart(t.filePath("Q6.part"), 0.6700, 252, 2);
        QFile notes(t.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("heat sink\n");
        // QFile buffers its writes and this object lives until the test ends, so without the close
        // the command could find the file still empty.
        notes.close();
        MatchCommand c;
        QString error;
        QVERIFY(parseMatchCommand({t.path()}, &c, &error));
        QByteArray out;
        QVERIFY2(runMatchCommand(c, readBounded, noRecords, &out, &error), qPrintable(error));
        QCOMPARE(QString::fromUtf8(out),
                 QString("Abbinamento a IC 1 mA, VCE 3 V: coppie entro 2 mV e 5 %\n"
                         "Gruppo 1: Q1 Q2  ΔVBE 1.200 mV  ΔhFE 2.00 %\n"
                         "Gruppo 2: Q3 Q4  ΔVBE 0.100 mV  ΔhFE 0.80 %\n"
                         "Gruppi: 2 (ricerca esatta)\n"
                         "Avanzano: Q5\n"
                         "Scartato " +
                         t.filePath("Q6.part") +
                         ": measured at 2 mA, 3 V, not at 1 mA, 3 V\n"
                         "Scartato " +
                         t.filePath("notes.txt") + ": neither a part nor a record\n"));

        // The parsed command is changed in place and run again on the same folder. With 25 mV
        // allowed, even Q1 to Q5 span only 20 mV, so any four of the five parts would fit. Q1 to
        // Q4 are the closest four, 10.1 mV from end to end, and Q5 is left over.
        c.json = true;
        c.tolerances.groupSize = 4;
        c.tolerances.dvbeMv = 25;
        // The buffer still holds the summary from the first run, so the output must replace it:
        // JSON appended to that text would not parse, and the checks below would see an empty
        // object.
        QVERIFY(runMatchCommand(c, readBounded, noRecords, &out, &error));
        const QJsonObject o = QJsonDocument::fromJson(out).object();
        QCOMPARE(o["dvbe_mV"].toDouble(), 25.0);
        QCOMPARE(o["groups"].toArray().size(), 1);
        QCOMPARE(o["groups"].toArray()[0].toObject()["parts"].toArray(),
                 QJsonArray({"Q1", "Q2", "Q3", "Q4"}));
        QCOMPARE(o["left_over"].toArray(), QJsonArray({"Q5"}));
        QCOMPARE(o["refused"].toArray().size(), 2);
    }

    // The folder is set directly, without the parser, as its existence is checked when the command
    // runs.
    void folderMissing() {
        MatchCommand c;
        c.folder = "/nonexistent/serie";
        QByteArray out;
        QString error;
        QVERIFY(!runMatchCommand(c, readBounded, noRecords, &out, &error));
        QCOMPARE(error, QStringLiteral("/nonexistent/serie: no such folder"));
    }
};

QTEST_GUILESS_MAIN(TestMatchCommand)
#include "tst_match_command.moc"
