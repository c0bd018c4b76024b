// The batch of parts as the series window measured it (tst_series_window keeps their part files
// in one folder), grouped as bjt-report --match reads and groups a folder: the whole batch and
// subsets of ten against the tests' own brute force, and the near-twins paired.
#include <QDir>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "matching/match_command.h"
#include "matching/records/match_run.h"
#include "sim/part_batch.h"
#include "tests/support/brute_force_grouping.h"
#include "tests/support/test_folder.h"

using matching::Part;
using matching::Tolerances;

namespace {

const QString kBatchFolder = QStringLiteral(BJT_SERIES_BATCH);

QString labelOf(int part) { return QStringLiteral("Q%1").arg(part + 1); }

// The folder read and grouped as the command does it, with its options after the folder.
matching::MatchReport matchFolder(const QString& folder, const QStringList& options) {
    matching::MatchCommand command;
    QString error;
    matching::MatchReport report;
    if (!matching::parseMatchCommand(QStringList{folder} + options, &command, &error) ||
        !matching::readMatchFolder(command, &report, &error))
        qFatal("--match %s: %s", qPrintable(folder), qPrintable(error));
    return report;
}

QStringList optionsOf(const Tolerances& t) {
    return {"--group", QString::number(t.groupSize), "--dvbe", QString::number(t.dvbeMv),
            "--dhfe",  QString::number(t.dhfePct)};
}

QStringList labelsOf(const std::vector<Part>& parts, const std::vector<int>& members) {
    QStringList labels;
    for (const int m : members) labels << parts[size_t(m)].label;
    labels.sort();
    return labels;
}

// The connected pieces of the parts' compatibility graph: no group can span two of them.
std::vector<std::vector<int>> piecesOf(const std::vector<Part>& parts, const Tolerances& t) {
    std::vector<int> piece(parts.size(), -1);
    std::vector<std::vector<int>> pieces;
    for (size_t first = 0; first < parts.size(); ++first) {
        if (piece[first] >= 0) continue;
        pieces.push_back({int(first)});
        piece[first] = int(pieces.size()) - 1;
        for (size_t next = 0; next < pieces.back().size(); ++next) {
            const int a = pieces.back()[next];
            for (size_t b = 0; b < parts.size(); ++b) {
                if (piece[b] < 0 && bruteforce::pairKeeps(parts[size_t(a)], parts[b], t)) {
                    piece[b] = piece[first];
                    pieces.back().push_back(int(b));
                }
            }
        }
    }
    return pieces;
}

}  // namespace

class TestSeriesGrouping : public QObject {
    Q_OBJECT
    TestFolder dir;
    std::vector<Part> batch;  // in the batch's order, as the window measured them

    // The folder's grouping held to brute force: as many groups, and as small a largest spread.
    void holdToBruteForce(const matching::MatchReport& report, const Tolerances& t) {
        const bruteforce::Best best = bruteforce::bestGrouping(report.parts, t);
        QCOMPARE(int(report.grouping.groups.size()), best.groups);
        QVERIFY2(std::fabs(report.grouping.largestSpread - best.largest) < 1e-9,
                 qPrintable(QStringLiteral("largest spread %1, brute force %2")
                                .arg(report.grouping.largestSpread)
                                .arg(best.largest)));
        QVERIFY(report.grouping.exact);
    }

private slots:
    void initTestCase() {
        for (int k = 0; k < bjtsim::kBatchParts; ++k) {
            QVERIFY2(QFile::exists(kBatchFolder + "/" + labelOf(k) + ".txt"),
                     qPrintable(labelOf(k) + " was not measured: run tst_series_window first"));
        }
        const matching::MatchReport report = matchFolder(kBatchFolder, {});
        QVERIFY(report.refused.empty());
        QCOMPARE(int(report.parts.size()), bjtsim::kBatchParts);
        std::map<QString, Part> byLabel;
        for (const Part& p : report.parts) byLabel[p.label] = p;
        for (int k = 0; k < bjtsim::kBatchParts; ++k) {
            QVERIFY(byLabel.count(labelOf(k)));
            batch.push_back(byLabel[labelOf(k)]);
        }
    }

    // The whole batch, under tolerances that keep every piece of its compatibility graph small
    // enough for brute force: the best grouping of the batch is the best of each piece put
    // together (looser ones join most of the batch into one piece; the subsets take them).
    void wholeBatch_data() {
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<double>("dvbe");
        QTest::addColumn<double>("dhfe");
        QTest::addRow("pairs, 2 mV 5 %%") << 2 << 2.0 << 5.0;
        QTest::addRow("pairs, 1 mV 2 %%") << 2 << 1.0 << 2.0;
        QTest::addRow("triples, 2 mV 5 %%") << 3 << 2.0 << 5.0;
    }
    void wholeBatch() {
        QFETCH(int, groupSize);
        QFETCH(double, dvbe);
        QFETCH(double, dhfe);
        const Tolerances t{groupSize, dvbe, dhfe};
        const matching::MatchReport report = matchFolder(kBatchFolder, optionsOf(t));
        QCOMPARE(int(report.parts.size()), bjtsim::kBatchParts);
        QVERIFY(report.grouping.exact);
        int groups = 0;
        double largest = 0;
        for (const std::vector<int>& piece : piecesOf(report.parts, t)) {
            QVERIFY2(piece.size() <= 12,
                     qPrintable(QStringLiteral("a piece of %1 parts: %2")
                                    .arg(piece.size())
                                    .arg(labelsOf(report.parts, piece).join(' '))));
            std::vector<Part> parts;
            for (const int m : piece) parts.push_back(report.parts[size_t(m)]);
            const bruteforce::Best best = bruteforce::bestGrouping(parts, t);
            groups += best.groups;
            largest = std::max(largest, best.largest);
        }
        QCOMPARE(int(report.grouping.groups.size()), groups);
        QVERIFY2(std::fabs(report.grouping.largestSpread - largest) < 1e-9,
                 qPrintable(QStringLiteral("largest spread %1, brute force %2")
                                .arg(report.grouping.largestSpread)
                                .arg(largest)));
        for (const matching::Group& g : report.grouping.groups)
            qInfo("%s", qPrintable(labelsOf(report.parts, g.members).join(' ') +
                                   QStringLiteral(": %1 mV, %2 %")
                                       .arg(g.dvbeMv, 0, 'f', 2)
                                       .arg(g.dhfePct, 0, 'f', 2)));
    }

    // The near-twins, the batch's one pair drawn alike, come out as a pair of their own.
    void twinsPaired() {
        const bjtsim::TwinParts twins = bjtsim::batchTwins();
        const matching::MatchReport report = matchFolder(kBatchFolder, {});
        QStringList pair{labelOf(twins.first), labelOf(twins.second)};
        pair.sort();
        bool found = false;
        for (const matching::Group& g : report.grouping.groups)
            found = found || labelsOf(report.parts, g.members) == pair;
        QVERIFY2(found, qPrintable(pair.join(' ') + " are not a pair"));
    }

    // Subsets of ten in folders of their own, each grouped by the command and by brute force:
    // the first ten, the twins with the eight nearest them in VBE, and every ten in a row along
    // VBE, where the most parts are within the tolerances of each other.
    void subsetOfTen_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<double>("dvbe");
        QTest::addColumn<double>("dhfe");
        std::vector<int> order(batch.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::sort(order.begin(), order.end(),
                  [this](int a, int b) { return batch[size_t(a)].vbeV < batch[size_t(b)].vbeV; });
        const bjtsim::TwinParts twins = bjtsim::batchTwins();
        const double twinVbe = batch[size_t(twins.first)].vbeV;
        std::vector<int> nearTwins = order;
        std::sort(nearTwins.begin(), nearTwins.end(), [&](int a, int b) {
            return std::fabs(batch[size_t(a)].vbeV - twinVbe) <
                   std::fabs(batch[size_t(b)].vbeV - twinVbe);
        });
        std::vector<std::pair<QString, QStringList>> subsets;
        QStringList first, twinsAndNear{labelOf(twins.first), labelOf(twins.second)};
        for (int k = 0; k < 10; ++k) first << labelOf(k);
        for (const int k : nearTwins) {
            if (twinsAndNear.size() < 10 && !twinsAndNear.contains(labelOf(k)))
                twinsAndNear << labelOf(k);
        }
        subsets.push_back({"first ten", first});
        subsets.push_back({"twins and nearest", twinsAndNear});
        for (size_t from = 0; from + 10 <= order.size(); ++from) {
            QStringList run;
            for (size_t k = from; k < from + 10; ++k) run << labelOf(order[k]);
            subsets.push_back({QStringLiteral("ten along VBE from %1").arg(from + 1), run});
        }
        // Tolerances under which each size makes groups of this batch.
        const Tolerances sizes[] = {{2, 2, 5}, {3, 3, 10}, {4, 5, 15}};
        for (const Tolerances& t : sizes) {
            for (const auto& [name, labels] : subsets)
                QTest::addRow("k%d %s", t.groupSize, qPrintable(name))
                    << labels << t.groupSize << t.dvbeMv << t.dhfePct;
        }
    }
    void subsetOfTen() {
        QFETCH(QStringList, labels);
        QFETCH(int, groupSize);
        QFETCH(double, dvbe);
        QFETCH(double, dhfe);
        const QString folder = dir.filePath(QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(QDir().mkpath(folder));
        for (const QString& label : labels)
            QVERIFY(
                QFile::copy(kBatchFolder + "/" + label + ".txt", folder + "/" + label + ".txt"));
        const Tolerances t{groupSize, dvbe, dhfe};
        const matching::MatchReport report = matchFolder(folder, optionsOf(t));
        QCOMPARE(int(report.parts.size()), 10);
        qInfo("%d groups", int(report.grouping.groups.size()));
        holdToBruteForce(report, t);
    }
};

QTEST_GUILESS_MAIN(TestSeriesGrouping)
#include "tst_series_grouping.moc"
