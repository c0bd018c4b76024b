// bjt-report's summary and JSON of a few fixed inputs, held byte for byte to the outputs kept
// beside them in report/data/golden/, so that a change to the analysis, the fit or the texts
// shows every byte it moves. tools/update_golden.sh writes them anew after a change meant to
// move them (the diff of the kept files is then the change to review).
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QtTest>

#include "report/results_table.h"
#include "tests/support/program_run.h"
#include "tests/support/simulated_sweep.h"
#include "tests/support/test_folder.h"

namespace {

QString goldenPath(const QString& name) { return QStringLiteral(BJT_GOLDEN_DIR "/") + name; }

bool updating() { return qEnvironmentVariableIntValue("BJT_UPDATE_GOLDEN") == 1; }

// The results texts the simulated board's sweep records: a BC547B-like part and a low-gain one
// with a soft knee, each with noise of a fixed seed. Made once and kept as files, so that a
// change in the simulation does not move the outputs.
struct SimulatedInput {
    const char* file;
    double is, bf, nf, vaf;
    uint32_t seed;
};
const SimulatedInput kSimulatedInputs[] = {
    {"sim-bc547b-seed11.txt", 1.8e-14, 300, 1.0, 60, 11},
    {"sim-low-gain-seed5.txt", 2.5e-14, 120, 1.03, 35, 5},
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

// The first line where two texts part, both sides shown, or empty where they are the same.
QString firstDifference(const QByteArray& got, const QByteArray& kept) {
    const QList<QByteArray> a = got.split('\n'), b = kept.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray y = i < b.size() ? b[i] : QByteArray("<end>");
        if (x != y)
            return QStringLiteral("line %1\n  now:  %2\n  kept: %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(x), QString::fromUtf8(y));
    }
    return got == kept ? QString() : QStringLiteral("the same lines, other bytes");
}

}  // namespace

class TestGoldenSummaries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void output_data();
    void output();
};

void TestGoldenSummaries::initTestCase() {
    if (!updating()) return;
    for (const SimulatedInput& in : kSimulatedInputs) {
        const QString path = goldenPath(QString::fromLatin1(in.file));
        if (QFile::exists(path)) continue;  // kept inputs stay as they are
        const auto table = bjtreport::testing::simulatedSweep(
            bjtreport::testing::transistorParams(in.is, in.bf, in.nf, in.vaf, in.seed));
        QVERIFY2(writeAll(path, bjtreport::formatResults(table)), qPrintable(path));
    }
}

void TestGoldenSummaries::output_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kept");
    const QString heating = QStringLiteral("record-2n3904-heating.csv");
    const QString falseMinimum = QStringLiteral("record-false-minimum.csv");
    const QString bc547b = QString::fromLatin1(kSimulatedInputs[0].file);
    const QString lowGain = QString::fromLatin1(kSimulatedInputs[1].file);
    const QStringList json{QStringLiteral("--json")};
    QTest::newRow("2n3904 heating, summary")
        << QStringList{heating} << QStringList() << QStringLiteral("record-2n3904-heating.summary");
    QTest::newRow("2n3904 heating, json")
        << QStringList{heating} << json << QStringLiteral("record-2n3904-heating.json");
    QTest::newRow("false minimum, summary") << QStringList{falseMinimum} << QStringList()
                                            << QStringLiteral("record-false-minimum.summary");
    QTest::newRow("false minimum, json")
        << QStringList{falseMinimum} << json << QStringLiteral("record-false-minimum.json");
    QTest::newRow("simulated bc547b, summary")
        << QStringList{bc547b} << QStringList() << QStringLiteral("sim-bc547b-seed11.summary");
    QTest::newRow("simulated bc547b, json")
        << QStringList{bc547b} << json << QStringLiteral("sim-bc547b-seed11.json");
    QTest::newRow("simulated low gain, summary")
        << QStringList{lowGain} << QStringList() << QStringLiteral("sim-low-gain-seed5.summary");
    QTest::newRow("simulated low gain, json")
        << QStringList{lowGain} << json << QStringLiteral("sim-low-gain-seed5.json");
    QTest::newRow("two records compared, summary")
        << QStringList{heating, falseMinimum} << QStringList()
        << QStringLiteral("compare-records.summary");
    QTest::newRow("two records compared, json")
        << QStringList{heating, falseMinimum} << json << QStringLiteral("compare-records.json");
}

void TestGoldenSummaries::output() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, options);
    QFETCH(QString, kept);
    // The program reads copies in a folder of the test's own, by their bare names, so that the
    // outputs name the files as a user's run in that folder would.
    TestFolder folder;
    for (const QString& name : inputs) {
        const QByteArray bytes = readAll(goldenPath(name));
        QVERIFY2(!bytes.isEmpty(), qPrintable(goldenPath(name) + QStringLiteral(" is missing")));
        QVERIFY(writeAll(folder.filePath(name), bytes));
    }
    const ProgramRun run = runProgram(BJT_REPORT, options + inputs,
                                      QProcessEnvironment::systemEnvironment(), folder.path());
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    if (updating()) {
        QVERIFY(writeAll(goldenPath(kept), run.out));
        return;
    }
    const QByteArray expected = readAll(goldenPath(kept));
    QVERIFY2(!expected.isEmpty(), qPrintable(goldenPath(kept) + QStringLiteral(" is missing")));
    const QString difference = firstDifference(run.out, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(kept + QStringLiteral(": ") + difference));
}

QTEST_GUILESS_MAIN(TestGoldenSummaries)
#include "tst_golden_summaries.moc"
