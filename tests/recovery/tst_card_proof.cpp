// The proof on parts no fit was tuned to: for each of the makers' cards, a whole "Analisi 1"
// and "Analisi 2" in the program against bjt-board-sim --model CARD (with the board's own
// converter noise, at its input as a real converter has it), the record saved through
// "Salva misure...", and bjt-report --json on it, held to the card's truth
// (tests/recovery/card_proof.h). The cards run side by side, each in a program of its own
// (bjt_card_sweep), on the fast clock; with BJT_KEEP_RESULTS naming a folder, the records are left
// there.
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <map>
#include <memory>
#include <vector>

#include "tests/recovery/card_proof.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/model_cards.h"
#include "tests/support/test_folder.h"

namespace {

// Program ticks per real ms, and the board's time scale alike. The program's 500 ms reply wait
// is 50 ms of real time at this speed: a board process that a loaded host holds back longer
// answers after the wait, and its reply passes for the next command's.
constexpr double kSpeed = 10.0;

// A card whose gain rises with temperature (XTB 1.5), heated by its own dissipation:
// 200 K/W to the room, 3 s time constant.
const char* const kHeatedPart = "2N3904";
const char* const kHeating = "200,3";
constexpr double kHeatedVafBound = 0.10;  // relative

struct Run {
    QString record;
    QStringList arguments;  // of bjt_card_sweep
    QString err;            // what its program said on stderr
    std::unique_ptr<QProcess> process;
};

}  // namespace

class TestCardProof : public QObject {
    Q_OBJECT
    TestFolder dir;
    std::map<QString, Run> runs;  // by name: the part, or the part with " heated"

    std::vector<QString> queued;  // runs not started yet, in the order the rows take them

    void queueRun(const QString& name, const QString& card, const QStringList& extra) {
        Run& r = runs[name];
        r.record = dir.filePath(QString(name).replace(' ', '_') + ".csv");
        r.arguments = QStringList{r.record, QString::number(kSpeed), "--model", card} + extra;
        queued.push_back(name);
    }

    // Starts queued runs while fewer run than half the cores this test may use: each is a
    // program and its board, and on a starved host late replies spoil their readings.
    void startDue() {
        const int atOnce = std::max(1, QThread::idealThreadCount() / 2);
        int running = 0;
        for (const auto& [name, r] : runs)
            running += r.process && r.process->state() != QProcess::NotRunning;
        while (!queued.empty() && running < atOnce) {
            Run& r = runs.at(queued.front());
            queued.erase(queued.begin());
            r.process = std::make_unique<QProcess>();
            r.process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
            r.process->start(BJT_CARD_SWEEP, r.arguments);
            ++running;
        }
    }

    // Waits for the run's program and gives its record, or fails the test.
    QString finished(const QString& name) {
        Run& r = runs.at(name);
        // The rows take the runs in the order they were queued: this one is started once
        // those before it have ended.
        for (startDue(); !r.process; startDue()) {
            for (auto& [other, o] : runs)
                if (o.process && o.process->state() != QProcess::NotRunning) {
                    o.process->waitForFinished(240000);
                    break;
                }
        }
        // Once ended, a process is not waited for again (that would say it did not end).
        const bool ended =
            r.process->state() == QProcess::NotRunning || r.process->waitForFinished(240000);
        r.err += QString::fromLocal8Bit(r.process->readAllStandardError());
        const QString err = r.err.trimmed();
        if (!ended || r.process->exitStatus() != QProcess::NormalExit ||
            r.process->exitCode() != 0) {
            QTest::qFail(qPrintable(name + ": the sweeps did not run: " + err), __FILE__, __LINE__);
            return {};
        }
        keepResults(r.record);
        return r.record;
    }

    static const cards::ModelCard& card(const QString& part) {
        for (const cards::ModelCard& c : cards::kAll)
            if (part == c.part) return c;
        qFatal("no card %s", qPrintable(part));
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(BJT_CARD_SWEEP).isExecutable(), BJT_CARD_SWEEP);
        for (const cards::ModelCard& c : cards::kAll) queueRun(c.part, c.text, {});
        queueRun(QString(kHeatedPart) + " heated", card(kHeatedPart).text, {"--thermal", kHeating});
        startDue();
    }
    void cleanupTestCase() {
        for (auto& [name, r] : runs)
            if (r.process && r.process->state() != QProcess::NotRunning)
                r.process->kill(), r.process->waitForFinished();
    }

    void measuresTheCard_data() {
        QTest::addColumn<QString>("part");
        for (const cards::ModelCard& c : cards::kAll) QTest::newRow(c.part) << QString(c.part);
    }
    // (a) the measured hFE at every step the circuit can take to VCE = 1 V, step 0 included,
    // within 1.5 % of the card's; (b) the fitted model's hFE at every step within 3 % of the
    // card's and its VBE within 2 mV; (c) the fitted model in the test circuit within 2 % RMS
    // and 5 % at worst of the measured IC, the saturated corners included; the table of truth,
    // measurement and fit printed.
    void measuresTheCard() {
        QFETCH(QString, part);
        const QString record = finished(part);
        if (record.isEmpty()) return;
        const CardProof p = proveCard(BJT_REPORT, record, card(part).text);
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join("; ")));
        qInfo("%s", qPrintable(p.table(part + ": " + card(part).text)));
        QVERIFY2(p.measuredHfeFailures().isEmpty(),
                 qPrintable(part + ": " + p.measuredHfeFailures().join("; ")));
        QVERIFY2(p.modelFailures().isEmpty(),
                 qPrintable(part + ": " + p.modelFailures().join("; ")));
        QVERIFY2(p.loopFailures().isEmpty(), qPrintable(part + ": " + p.loopFailures().join("; ")));
    }

    // (d) the junction heated by its own dissipation, on a part whose gain rises with it: the
    // Early voltage within 10 % of that without heating, and the heating reported, with its
    // warning, where the sweep without it reports none.
    void heatingLeavesTheEarlyVoltage() {
        const QString cool = finished(kHeatedPart),
                      hot = finished(QString(kHeatedPart) + " heated");
        if (cool.isEmpty() || hot.isEmpty()) return;
        const cards::ModelCard& c = card(kHeatedPart);
        const CardProof withoutHeating = proveCard(BJT_REPORT, cool, c.text);
        const CardProof withHeating = proveCard(BJT_REPORT, hot, c.text);
        QVERIFY2(withoutHeating.errors.isEmpty(), qPrintable(withoutHeating.errors.join("; ")));
        const double vafCool = withoutHeating.report["model"]["VAF"].toDouble();
        const double vafHot = withHeating.report["model"]["VAF"].toDouble();
        qInfo("%s --thermal %s: VAF %.2f V, %.2f V without heating (%+.1f %%)", kHeatedPart,
              kHeating, vafHot, vafCool, 100 * (vafHot / vafCool - 1));
        qInfo("%s", qPrintable(withHeating.table(QString(kHeatedPart) + " heated")));
        QVERIFY2(std::fabs(vafHot / vafCool - 1) <= kHeatedVafBound,
                 qPrintable(QString("VAF %1 V heated, %2 V not").arg(vafHot).arg(vafCool)));
        const QJsonObject heated = withHeating.report["model"]["heating"].toObject();
        const QJsonObject unheated = withoutHeating.report["model"]["heating"].toObject();
        QVERIFY2(heated["detected"].toBool() && heated["warning"].toBool(),
                 qPrintable(QJsonDocument(heated).toJson(QJsonDocument::Compact)));
        QVERIFY2(!unheated["detected"].toBool() && !unheated["warning"].toBool(),
                 qPrintable(QJsonDocument(unheated).toJson(QJsonDocument::Compact)));
    }
};

QTEST_GUILESS_MAIN(TestCardProof)
#include "tst_card_proof.moc"
