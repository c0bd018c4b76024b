// The command-line programs under locales whose decimal separator is a comma (Italian, German),
// named by LC_ALL, by LANG alone or by LC_NUMERIC alone: what each one prints or writes for files
// and other programs is byte for byte what it gives in the C locale. Also the parsers the tests
// and the simulated board share, run in this process with the C library's locale switched.
#include <langinfo.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <map>

#include "report/results_table.h"
#include "sim/model_card.h"
#include "tests/sim/pty_client.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/simulated_sweep.h"
#include "tests/support/test_folder.h"

namespace {

const char* const kCommaLocales[] = {"it_IT.UTF-8", "de_DE.UTF-8"};
const char* const kLocaleVariables[] = {"LC_ALL", "LANG", "LC_NUMERIC"};

// A card with a fraction in every value, so that a conversion that stops at the '.' shows.
const char* const kCard = ".model Q1 NPN(IS=4.5e-15 BF=412.5 NF=1.035 VAF=72.5 TNOM=27.5)";
const char* const kBadCard = "NF=0.25";  // its message prints the range, "0.5 to 3"

// This test's environment (the offscreen platform) with every locale variable taken out, then
// `variable` set to `locale`.
QProcessEnvironment environment(const QString& variable, const QString& locale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("LC_")) || key == QLatin1String("LANG") ||
            key == QLatin1String("LANGUAGE"))
            env.remove(key);
    env.insert(variable, locale);
    return env;
}
QProcessEnvironment cLocale() { return environment("LC_ALL", "C"); }

using Run = ProgramRun;

// What one environment gave, by output.
using Outputs = std::map<QString, QByteArray>;

// Where two outputs first differ, as a message: the line in each.
QString firstDifference(const QByteArray& expected, const QByteArray& actual) {
    const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
        if (x != y)
            return QStringLiteral("line %1:\n  C:    %2\n  here: %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(x.left(200)), QString::fromUtf8(y.left(200)));
    }
    return QStringLiteral("the same lines, other bytes");
}

// Every output that differs from the C locale's is named, with its first line that differs.
void compareOutputs(const Outputs& inC, const Outputs& here) {
    QCOMPARE(here.size(), inC.size());
    QStringList differ;
    for (const auto& [name, bytes] : inC) {
        if (here.at(name) == bytes) continue;
        differ << name;
        qWarning("%s, %s", qPrintable(name), qPrintable(firstDifference(bytes, here.at(name))));
    }
    QVERIFY2(differ.isEmpty(), qPrintable("not as in C: " + differ.join(" | ")));
}

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

// A locale switch of this process's C library, undone when it goes.
class CLibraryLocale {
public:
    explicit CLibraryLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLibraryLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    CLibraryLocale(const CLibraryLocale&) = delete;
    CLibraryLocale& operator=(const CLibraryLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

}  // namespace

class TestLocales : public QObject {
    Q_OBJECT
    TestFolder dir_;
    QString dotTable_, commaTable_, secondTable_;
    Outputs reportInC_, boardSimInC_;

    // Every output of bjt-report on the tables, run in `env`: the summary of each, the
    // comparison as text and as JSON, the CSV and the SVG plots, to files and to stdout.
    Outputs reportOutputs(const QProcessEnvironment& env, const QString& name) {
        Outputs o;
        const QString folder = dir_.filePath("report-" + name);
        if (!QDir().mkpath(folder)) return o;
        const auto add = [&](const QString& what, const QStringList& args) {
            const Run r = runProgram(BJT_REPORT, args, env, folder);
            o[what] = r.status == 0 && r.err.isEmpty()
                          ? r.out
                          : "exit " + QByteArray::number(r.status) + ": " + r.err;
        };
        add("summary, '.'", {dotTable_});
        add("summary, ',' and CRLF", {commaTable_});
        add("comparison", {dotTable_, secondTable_});
        add("JSON", {"--json", "--name", "Q2N", dotTable_, secondTable_});
        add("summary, with --csv and --plot",
            {"--csv", "points.csv", "--plot", "plots.svg", commaTable_});
        o["the CSV file"] = contents(folder + "/points.csv");
        o["the SVG file"] = contents(folder + "/plots.svg");
        add("CSV to standard output", {"--csv", "-", dotTable_});
        add("SVG to standard output", {"--plot", "-", dotTable_, secondTable_});
        return o;
    }

    // bjt-board-sim with a transistor card and --time-scale, both with fractions: its log of a
    // few commands and the settled readings it replies; and its message for a bad card.
    Outputs boardSimOutputs(const QProcessEnvironment& env, const QString& name) {
        Outputs o;
        const QString link = dir_.filePath("board-" + name);
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(BJT_BOARD_SIM,
                  {"--link", link, "--no-noise", "--time-scale", "50.5", "--model", kCard});
        if (!sim.waitForStarted()) return o;
        for (int i = 0; i < 500 && !exists(link); ++i) QTest::qWait(10);
        QByteArray replies;
        {
            PtyClient client(link.toStdString());
            replies += client.exchange(QByteArray("U3\xc8", 3), 1);
            replies += client.exchange(QByteArray("U5<", 3), 1);
            QTest::qWait(300);  // 15 s of circuit time: both filters settled
            for (const char* frame : {"A0", "A1", "A2", "A3"}) replies += client.exchange(frame, 2);
        }
        QTest::qWait(100);  // the log line of the closing
        sim.terminate();
        sim.waitForFinished();
        o["replies"] = replies;
        // The pty's number is the system's choice; the rest of the log is the board's.
        o["log"] = QString::fromUtf8(sim.readAllStandardOutput())
                       .replace(QRegularExpression("/dev/pts/\\d+"), "/dev/pts/N")
                       .replace(link, "LINK")
                       .toUtf8();
        o["exit"] = QByteArray::number(sim.exitCode());
        const Run bad = runProgram(BJT_BOARD_SIM, {"--link", link, "--model", kBadCard}, env);
        o["a bad card"] = QByteArray::number(bad.status) + ": " + bad.err;
        return o;
    }

    // The rows: each comma locale in each variable.
    static void environments() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("locale");
        for (const char* locale : kCommaLocales)
            for (const char* variable : kLocaleVariables)
                QTest::addRow("%s=%s", variable, locale) << variable << locale;
    }

private slots:
    // Without the locales generated the C library would stay in "C" and nothing would be tested:
    // a missing one fails, saying how to make it.
    void initTestCase() {
        for (const char* name : kCommaLocales) {
            const locale_t l = newlocale(LC_ALL_MASK, name, locale_t(0));
            QVERIFY2(l != locale_t(0),
                     qPrintable(QStringLiteral(
                                    "the C library has no locale %1: generate it (as root) with "
                                    "tools/install_deps.sh, or `localedef -i %2 -f UTF-8 %1`")
                                    .arg(name, QString(name).section('.', 0, 0))));
            const QByteArray point = nl_langinfo_l(RADIXCHAR, l);
            freelocale(l);
            QCOMPARE(point, QByteArray(","));
        }
        using namespace bjtreport;
        const ResultsTable a =
            testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1, 60));
        const ResultsTable b =
            testing::simulatedSweep(testing::transistorParams(2.5e-14, 450, 1.02, 90, 3));
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile f(dir_.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName()
                                                                                  : QString();
        };
        dotTable_ = write("dot.txt", formatResults(a, '.'));
        commaTable_ = write("comma.txt", formatResults(a, ',', "\r\n"));
        secondTable_ = write("second.txt", formatResults(b, ','));
        QVERIFY(!dotTable_.isEmpty() && !commaTable_.isEmpty() && !secondTable_.isEmpty());

        reportInC_ = reportOutputs(cLocale(), "C");
        for (const auto& [name, bytes] : reportInC_)
            QVERIFY2(!bytes.startsWith("exit ") && !bytes.startsWith("<missing"),
                     qPrintable(name + ": " + bytes));
        // In C the fit is the transistor's: the comparison below is against a true report.
        QVERIFY(reportInC_["summary, '.'"].contains(".model dot NPN(IS="));
        QVERIFY(reportInC_["summary, '.'"].contains("Gruppo di guadagno: B"));

        boardSimInC_ = boardSimOutputs(cLocale(), "C");
        QCOMPARE(boardSimInC_["exit"], QByteArray("0"));
        QCOMPARE(boardSimInC_["replies"].size(), 2 + 4 * 2);
        QVERIFY2(boardSimInC_["a bad card"].contains("NF=0.25 is out of range (0.5 to 3)"),
                 boardSimInC_["a bad card"].constData());
    }

    void report_data() { environments(); }
    void report() {
        QFETCH(QString, variable);
        QFETCH(QString, locale);
        compareOutputs(reportInC_,
                       reportOutputs(environment(variable, locale), QTest::currentDataTag()));
    }

    void boardSim_data() { environments(); }
    void boardSim() {
        QFETCH(QString, variable);
        QFETCH(QString, locale);
        compareOutputs(boardSimInC_,
                       boardSimOutputs(environment(variable, locale), QTest::currentDataTag()));
    }

#ifdef BJT_HIL
    // bjt-hil takes the same card; its figures at the end depend on the machine's speed, its
    // message for a bad card does not.
    void hilBadCard_data() { environments(); }
    void hilBadCard() {
        QFETCH(QString, variable);
        QFETCH(QString, locale);
        const QStringList args{"--link", dir_.filePath("hil"), "--model", kBadCard};
        const Run inC = runProgram(BJT_HIL, args, cLocale());
        QCOMPARE(inC.status, 2);
        QVERIFY2(inC.err.contains("(0.5 to 3)"), inC.err.constData());
        const Run here = runProgram(BJT_HIL, args, environment(variable, locale));
        QCOMPARE(here.status, 2);
        QCOMPARE(here.err, inC.err);
    }
#endif

    void drawSchematic_data() { environments(); }
    void drawSchematic() {
        QFETCH(QString, variable);
        QFETCH(QString, locale);
        const QString inC = dir_.filePath("schematic-C.jpg"), here = dir_.filePath("schematic.jpg");
        QCOMPARE(runProgram(DRAW_SCHEMATIC, {inC}, cLocale()).status, 0);
        QCOMPARE(runProgram(DRAW_SCHEMATIC, {here}, environment(variable, locale)).status, 0);
        QVERIFY(contents(here) == contents(inC));
    }

    // The parsers linked into Qt programs (the tests, the report) read the same whatever the C
    // library's locale, which the application object sets from the environment.
    void parsersInProcess_data() {
        QTest::addColumn<QString>("locale");
        for (const char* locale : kCommaLocales) QTest::newRow(locale) << locale;
    }
    void parsersInProcess() {
        QFETCH(QString, locale);
        device::TransistorParams cardInC, cardHere;
        std::string whyInC, whyHere;
        bjtreport::ResultsTable tableInC, tableHere;
        const QByteArray commaText = contents(commaTable_);
        {
            CLibraryLocale c("C");
            QVERIFY(bjtsim::parseModelCard(kCard, &cardInC, &whyInC));
            QVERIFY(!bjtsim::parseModelCard(kBadCard, &cardInC, &whyInC));
            tableInC = bjtreport::parseResults(commaText, "comma.txt");
        }
        {
            CLibraryLocale here(locale.toLatin1().constData());
            QVERIFY(here.ok());
            QCOMPARE(*localeconv()->decimal_point, ',');
            std::string why;
            QVERIFY2(bjtsim::parseModelCard(kCard, &cardHere, &why), why.c_str());
            QVERIFY(!bjtsim::parseModelCard(kBadCard, &cardHere, &whyHere));
            tableHere = bjtreport::parseResults(commaText, "comma.txt");
            QVERIFY(tableHere.cell == bjtreport::parseResults(contents(dotTable_), "dot.txt").cell);
        }
        QCOMPARE(cardHere.is, cardInC.is);
        QCOMPARE(cardHere.bf, cardInC.bf);
        QCOMPARE(cardHere.nf, cardInC.nf);
        QCOMPARE(cardHere.vaf, cardInC.vaf);
        QCOMPARE(cardHere.vt, cardInC.vt);
        QCOMPARE(QString::fromStdString(whyHere), QString::fromStdString(whyInC));
        QVERIFY(tableInC.ib(1) > 0);
        QVERIFY(tableHere.cell == tableInC.cell);
    }
};

QTEST_GUILESS_MAIN(TestLocales)
#include "tst_locales.moc"
