// What bjt-report says of its outputs: standard output that cannot be written (a full disk
// under the redirection) is a failure with its message, never a silent success; several
// outputs stand or fall together, and a failure says which of them were written.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "report/output_file.h"
#include "report/results_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/program_run.h"
#include "tests/support/simulated_sweep.h"
#include "tests/support/test_folder.h"

namespace {

// bjt-report with its standard output on /dev/full, as `bjt-report ... > /dev/full`.
ProgramRun runIntoFullDevice(const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(BJT_REPORT, args);
    ProgramRun r;
    if (!p.waitForFinished(60000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError();
    return r;
}

QByteArray resultsText() {
    return bjtreport::formatResults(bjtreport::testing::simulatedSweep(
        bjtreport::testing::transistorParams(1.8e-14, 300, 1.0, 60)));
}

}  // namespace

Q_DECLARE_METATYPE(FullDisk::Kind)

class TestReportOutputs : public QObject {
    Q_OBJECT
private slots:
    // Whatever is to go to standard output, it is checked to the end; an output file asked
    // for beside it is not put in place either.
    void standardOutputOnAFullDevice_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QString full = "bjt-report: standard output: No space left on device";
        QTest::newRow("the summary") << QStringList{} << full;
        QTest::newRow("--json") << QStringList{"--json"} << full;
        QTest::newRow("--csv -") << QStringList{"--csv", "-"} << full;
        QTest::newRow("--plot -") << QStringList{"--plot", "-"} << full;
        QTest::newRow("the summary, --csv FILE")
            << QStringList{"--csv", "FOLDER/q1.csv"} << full + "; nothing was written";
        QTest::newRow("--json, --plot FILE")
            << QStringList{"--json", "--plot", "FOLDER/q1.svg"} << full + "; nothing was written";
    }
    void standardOutputOnAFullDevice() {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        TestFolder dir;
        const QString input = dir.filePath("q1.txt");
        QVERIFY(put(input, resultsText()));
        // An output file stands there already; it must stay as it was.
        for (QString& o : options) o.replace("FOLDER", dir.path());
        const QString file = options.size() > 1 && options.last() != "-" ? options.last() : "";
        if (!file.isEmpty()) QVERIFY(put(file, "the old output\n"));
        const ProgramRun r = runIntoFullDevice(options + QStringList{input});
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err), message + "\n");
        if (!file.isEmpty()) QCOMPARE(contents(file), QByteArray("the old output\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), file.isEmpty() ? 1 : 2);
    }

    // --help on a full device says so too.
    void helpOnAFullDevice() {
        const ProgramRun r = runIntoFullDevice({"--help"});
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 QString("bjt-report: standard output: No space left on device\n"));
    }

    // One output on a full disk: none of the others replaces its old file, and nothing reaches
    // standard output.
    void severalOutputsStandOrFallTogether_data() {
        QTest::addColumn<FullDisk::Kind>("kind");
        QTest::addColumn<QString>("fullOne");  // of "csv", "plot"
        QTest::addColumn<bool>("json");
        for (const FullDisk::Kind kind : {FullDisk::Kind::Mounted, FullDisk::Kind::Hooked}) {
            const char* k = kind == FullDisk::Kind::Mounted ? "tmpfs" : "hook";
            QTest::addRow("csv full, %s", k) << kind << "csv" << false;
            QTest::addRow("plot full, %s", k) << kind << "plot" << false;
            QTest::addRow("plot full, --json, %s", k) << kind << "plot" << true;
        }
    }
    void severalOutputsStandOrFallTogether() {
        QFETCH(FullDisk::Kind, kind);
        QFETCH(QString, fullOne);
        QFETCH(bool, json);
        TestFolder dir;
        const QString input = dir.filePath("q1.txt");
        QVERIFY(put(input, resultsText()));
        FullDisk disk(dir.filePath("full"), kind);
        const QString csv = (fullOne == "csv" ? disk.path() : dir.path()) + "/q1.csv";
        const QString plot = (fullOne == "plot" ? disk.path() : dir.path()) + "/q1.svg";
        QVERIFY(put(csv, "the old csv\n"));
        QVERIFY(put(plot, "the old plot\n"));
        QVERIFY(disk.fill());
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        const QStringList beforeFull = QDir(disk.path()).entryList(QDir::Files);
        QStringList args{"--csv", csv, "--plot", plot, input};
        if (json) args.prepend("--json");
        const ProgramRun r = runProgram(BJT_REPORT, args, disk.environment());
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 QString("bjt-report: %1: No space left on device; nothing was written\n")
                     .arg(fullOne == "csv" ? csv : plot));
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(contents(csv), QByteArray("the old csv\n"));
        QCOMPARE(contents(plot), QByteArray("the old plot\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), beforeFull);
    }

    // A file that cannot be put in place once all were staged (its place became a folder):
    // the ones before it stand and are named, the rest keep their old files.
    void aFailedCommitNamesWhatWasWritten() {
        TestFolder dir;
        const QString a = dir.filePath("a.csv"), b = dir.filePath("b.json"),
                      c = dir.filePath("c.svg");
        QVERIFY(put(c, "old c"));
        bjtreport::OutputSet outputs;
        QString error;
        QVERIFY(outputs.add(a, "new a", &error));
        QVERIFY(outputs.add(b, "new b", &error));
        QVERIFY(outputs.add(c, "new c", &error));
        QVERIFY(QDir(dir.path()).mkpath("b.json/inside"));
        QVERIFY(!outputs.commit(&error));
        QVERIFY2(error.startsWith(b + ": "), qPrintable(error));
        QCOMPARE(outputs.written(), QStringList{a});
        QCOMPARE(outputs.outcome(), "written: " + a);
        QCOMPARE(contents(a), QByteArray("new a"));
        QCOMPARE(contents(c), QByteArray("old c"));
    }
};

QTEST_GUILESS_MAIN(TestReportOutputs)
#include "tst_report_outputs.moc"
