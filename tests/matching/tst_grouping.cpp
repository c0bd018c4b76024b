// The grouping: hand-made series whose best grouping is plain; the exact search against a brute
// force enumeration of every grouping of seeded series up to 10 parts; large seeded series, whose
// groups must all keep to the tolerances and be no fewer nor wider than a simple greedy's.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "matching/grouping.h"
#include "tests/support/brute_force_grouping.h"
#include "tests/support/seeded_parts.h"

using matching::Grouping;
using matching::Part;
using matching::Tolerances;

namespace {

using bruteforce::groupKeeps;
using bruteforce::largestSpread;
using bruteforce::pairKeeps;
using bruteforce::spreadOf;

// First fit along VBE: each free part, lowest first, opens a group and takes the next free parts
// that keep it valid.
std::vector<std::vector<int>> simpleGreedy(const std::vector<Part>& parts, const Tolerances& t) {
    // The result holds indices into parts, not copies, so it can be passed to largestSpread
    // together with the same series.
    std::vector<int> order(parts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The comparison needs VBE to be a number: a NaN would break the strict ordering std::sort
    // relies on.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return parts[a].vbeV < parts[b].vbeV; });
    std::vector<bool> taken(parts.size(), false);
    std::vector<std::vector<int>> groups;
    for (const int first : order) {
        if (taken[first]) continue;
        std::vector<int> g{first};
        // The scan starts again from the lowest VBE rather than after first, so a part whose own
        // group never filled can still join a later one.
        for (const int j : order) {
            if (static_cast<int>(g.size()) == t.groupSize) break;
            if (taken[j] || j == first) continue;
            // The candidate goes in before the test because groupKeeps judges the group as a
            // whole; one that breaks a tolerance comes straight out again and the scan goes on.
            g.push_back(j);
            if (!groupKeeps(parts, g, t)) g.pop_back();
        }
        // Parts are marked as taken only once the group is full. A short group is dropped and its
        // members stay free.
        if (static_cast<int>(g.size()) < t.groupSize) continue;
        for (const int m : g) taken[m] = true;
        groups.push_back(g);
    }
    return groups;
}

// Every group of the size and within the tolerances, its figures its own, no part twice, and
// every part either in a group or left over.
void checkSound(const std::vector<Part>& parts, const Grouping& grouping, const Tolerances& t) {
    // Counts how often a part turns up, in groups and left over together. A failed check in here
    // returns from this helper only, so the calling test still runs its own checks after it.
    std::vector<int> seen(parts.size(), 0);
    for (const auto& g : grouping.groups) {
        QCOMPARE(static_cast<int>(g.members.size()), t.groupSize);
        QVERIFY2(groupKeeps(parts, g.members, t), "a group outside the tolerances");
        // The limits start far outside the range of real figures, so the first member replaces all
        // four.
        double vLo = 1e9, vHi = -1e9, hLo = 1e9, hHi = -1e9;
        for (const int m : g.members) {
            ++seen[m];
            vLo = std::min(vLo, parts[m].vbeV);
            vHi = std::max(vHi, parts[m].vbeV);
            hLo = std::min(hLo, parts[m].hfe);
            hHi = std::max(hHi, parts[m].hfe);
        }
        // VBE is held in volts and the spread in millivolts: 0.6500 and 0.6519 give 1.9. The
        // margin allows for rounding.
        QVERIFY(std::fabs(g.dvbeMv - (vHi - vLo) * 1000) < 1e-9);
        // The percentage is taken of the smallest hFE in the group: 250 to 256 gives 6 / 250, or
        // 2.4 %.
        QVERIFY(std::fabs(g.dhfePct - (hHi - hLo) / hLo * 100) < 1e-9);
    }
    for (const int m : grouping.leftOver) ++seen[m];
    // A count of 0 is a part that was lost, 2 one that was used twice.
    for (size_t i = 0; i < parts.size(); ++i) QCOMPARE(seen[i], 1);
    std::vector<std::vector<int>> groups;
    for (const auto& g : grouping.groups) groups.push_back(g.members);
    // The reported spread is worked out again from the member indices by the brute force's own
    // helper, not from the figures stored in the groups.
    QVERIFY(std::fabs(grouping.largestSpread - largestSpread(parts, groups, t)) < 1e-9);
}

// Nothing is sorted here, so the expected texts also fix the order of the groups and of their
// members. With no part left over the text ends in " / ", with no group it begins with it.
QString described(const std::vector<Part>& parts, const Grouping& grouping) {
    QStringList groups;
    for (const auto& g : grouping.groups) {
        QStringList labels;
        for (const int m : g.members) labels << parts[m].label;
        groups << labels.join(' ');
    }
    QStringList left;
    for (const int m : grouping.leftOver) left << parts[m].label;
    return groups.join('|') + " / " + left.join(' ');
}

// "A:0:250 B:1.9:250" as parts: label, VBE in mV above 650 mV, hFE.
std::vector<Part> partsFrom(const QString& text) {
    std::vector<Part> parts;
    for (const QString& item : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList f = item.split(':');
        Part p;
        p.label = f[0];
        // "B:1.9:250" gives 0.650 + 0.0019 = 0.6519 V.
        p.vbeV = 0.650 + f[1].toDouble() / 1000;
        p.hfe = f[2] == "nan" ? std::nan("") : f[2].toDouble();
        parts.push_back(p);
    }
    return parts;
}

}  // namespace

class TestGrouping : public QObject {
    Q_OBJECT
private slots:
    void plainCases_data() {
        QTest::addColumn<QString>("parts");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<QString>("expected");  // groups by '|', then the parts left over
        // Pairing B and C, the nearest two, would leave A and D alone.
        QTest::newRow("most groups before the smallest spread")
            << "A:0:250 B:1.9:250 C:2.0:250 D:3.8:250" << 2 << "A B|C D / ";
        // All three pairings keep within 2 mV. Their larger spreads are 1.0 mV for A B and C D,
        // 1.1 for A C and B D, 1.9 for A D and B C, so the first wins.
        QTest::newRow("smallest largest spread among as many groups")
            << "A:0:250 B:1.0:250 C:1.1:250 D:1.9:250" << 2 << "A B|C D / ";
        // 209.9 is 4.95 % above 200; 210.2 is 5.1 % above 200 though 4.85 % below 210.2.
        QTest::newRow("hFE relative to the smaller")
            << "A:0:200 B:0.1:209.9 C:5:200 D:5.1:210.2" << 2 << "A B / C D";
        QTest::newRow("VBE apart by more than the tolerance")
            << "A:0:250 B:2.01:250" << 2 << " / A B";
        // B and C lie between A and D in VBE, yet must neither join a group nor keep A and D
        // apart. An hFE of 0 could not serve as the base of a percentage.
        QTest::newRow("a part without figures is left over")
            << "A:0:250 B:0.1:nan C:0.2:0 D:0.3:251" << 2 << "A D / B C";
        // B C D E would span 2.0 mV against 1.5 for A B C D, and A and E are too far apart to
        // share a group.
        QTest::newRow("quad and one left over")
            << "A:0:250 B:0.5:252 C:1.0:254 D:1.5:256 E:2.5:250" << 4 << "A B C D / E";
        // A and D are 2.1 mV apart, so one of them has to stay out: A B C E spans 1.5 mV, B C D E
        // 1.6.
        QTest::newRow("the narrower of two quads")
            << "A:0:250 B:0.5:250 C:1.0:250 D:2.1:250 E:1.5:250" << 4 << "A B C E / D";
        // F is 2.2 mV above E, so F and G can join none of the others, and two parts do not make a
        // group of five.
        QTest::newRow("groups of five") << "A:0:250 B:0.2:250 C:0.4:250 D:0.6:250 E:0.8:250 "
                                           "F:3.0:250 G:3.2:250"
                                        << 5 << "A B C D E / F G";
    }
    void plainCases() {
        QFETCH(QString, parts);
        QFETCH(int, groupSize);
        QFETCH(QString, expected);
        const std::vector<Part> series = partsFrom(parts);
        // In order: parts in a group, VBE tolerance in mV, hFE tolerance in percent.
        const Tolerances t{groupSize, 2, 5};
        const Grouping grouping = matching::groupParts(series, t);
        checkSound(series, grouping, t);
        QCOMPARE(described(series, grouping), expected);
        QVERIFY(grouping.exact);
    }

    // Each row spoils one value and leaves the other two usable, so the refusal can only come from
    // that one. NaN has its own row because a plain "not above zero" comparison is false for it.
    void badTolerancesGroupNothing_data() {
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<double>("dvbe");
        QTest::addColumn<double>("dhfe");
        QTest::newRow("group of one") << 1 << 2.0 << 5.0;
        QTest::newRow("no VBE tolerance") << 2 << 0.0 << 5.0;
        QTest::newRow("negative hFE tolerance") << 2 << 2.0 << -5.0;
        QTest::newRow("VBE tolerance not a number") << 2 << std::nan("") << 5.0;
    }
    void badTolerancesGroupNothing() {
        QFETCH(int, groupSize);
        QFETCH(double, dvbe);
        QFETCH(double, dhfe);
        const Tolerances t{groupSize, dvbe, dhfe};
        // The problem comes back as a C string, empty when the tolerances are usable.
        QVERIFY(*matching::tolerancesProblem(t) != '\0');
        const std::vector<Part> series = seeded::seededParts(1, 8);
        const Grouping grouping = matching::groupParts(series, t);
        QVERIFY(grouping.groups.empty());
        QCOMPARE(grouping.leftOver.size(), series.size());
    }

    void againstBruteForce_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<double>("dvbe");
        QTest::addColumn<double>("dhfe");
        for (const int k : {2, 3, 4, 5}) {
            for (unsigned seed = 1; seed <= 8; ++seed) {
                // Seed 3 gives 7 parts and seed 6 gives 10; seed 7 wraps round to 4, too few for a
                // single group of five.
                const int count = 4 + static_cast<int>(seed % 7);  // 5 to 10 parts
                QTest::addRow("k%d seed %u, %d parts", k, seed, count)
                    << seed << count << k << 2.0 << 5.0;
                // The shifted seed gives the tight rows series of their own instead of repeating
                // those above.
                QTest::addRow("k%d seed %u, %d parts, tight", k, seed, count)
                    << seed + 100 << count << k << 1.0 << 2.0;
            }
            // The count stays at 10 because the brute force enumerates whole groupings, whose
            // number grows very fast. The seed is written 77u since a value's type must match its
            // column's.
            QTest::addRow("k%d 10 parts, loose", k) << 77u << 10 << k << 5.0 << 15.0;
        }
    }
    void againstBruteForce() {
        QFETCH(unsigned, seed);
        QFETCH(int, count);
        QFETCH(int, groupSize);
        QFETCH(double, dvbe);
        QFETCH(double, dhfe);
        const std::vector<Part> series = seeded::seededParts(seed, count);
        const Tolerances t{groupSize, dvbe, dhfe};
        const Grouping grouping = matching::groupParts(series, t);
        checkSound(series, grouping, t);
        const bruteforce::Best best = bruteforce::bestGrouping(series, t);
        // Only the number of groups and the largest spread are compared, not the members, since
        // different groupings can tie on both.
        QCOMPARE(static_cast<int>(grouping.groups.size()), best.groups);
        QVERIFY2(std::fabs(grouping.largestSpread - best.largest) < 1e-9,
                 qPrintable(QStringLiteral("largest spread %1, brute force %2")
                                .arg(grouping.largestSpread)
                                .arg(best.largest)));
        QVERIFY(grouping.exact);
    }

    // Large series: the exact search gives way to the window; every group must still keep to
    // the tolerances, and there must be no fewer groups, nor a wider one at as many, than first
    // fit gives.
    void largeSeries_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("groupSize");
        for (const int k : {2, 3, 4}) {
            for (unsigned seed = 1; seed <= 4; ++seed) {
                QTest::addRow("k%d seed %u, 60 parts", k, seed) << seed << 60 << k;
                QTest::addRow("k%d seed %u, 200 parts", k, seed) << seed + 50 << 200 << k;
            }
        }
    }
    void largeSeries() {
        QFETCH(unsigned, seed);
        QFETCH(int, count);
        QFETCH(int, groupSize);
        const std::vector<Part> series = seeded::seededParts(seed, count);
        const Tolerances t{groupSize, 2, 5};
        const Grouping grouping = matching::groupParts(series, t);
        checkSound(series, grouping, t);
        const auto greedy = simpleGreedy(series, t);
        // Without at least one group from first fit, the comparison of counts below would hold for
        // any result.
        QVERIFY(!greedy.empty());
        const int found = static_cast<int>(grouping.groups.size());
        const int greedyCount = static_cast<int>(greedy.size());
        QVERIFY2(found >= greedyCount,
                 qPrintable(QStringLiteral("%1 groups, first fit %2").arg(found).arg(greedyCount)));
        // Spreads are compared only at equal counts, because more groups may need a wider one: in
        // the first plain case, two pairs reach 1.9 mV where B C alone spans 0.1.
        if (found == greedyCount)
            QVERIFY(grouping.largestSpread <= largestSpread(series, greedy, t) + 1e-9);
    }
};

// The guiless main runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestGrouping)
#include "tst_grouping.moc"
