// The distance between two parts' output curves: the RMS of the difference in IC over their
// shared points of "Analisi 1", with and without the mean difference, and where it shows in
// the JSON and the summary.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "matching/curve_distance.h"
#include "matching/grouping.h"
#include "matching/grouping_json.h"
#include "matching/match_command.h"

using namespace matching;

Q_DECLARE_METATYPE(std::vector<CurvePoint>)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Part partWith(const QString& label, double vbeV, double hfe, std::vector<CurvePoint> curve) {
    Part p;
    p.label = label;
    p.vbeV = vbeV;
    p.hfe = hfe;
    p.file = QStringLiteral("/serie/%1.csv").arg(label);
    p.curve = std::move(curve);
    return p;
}

// A step's points as a record lists them, IC rising with VCE.
std::vector<CurvePoint> ramp(double offsetmA) {
    std::vector<CurvePoint> out;
    for (int step = 0; step < 2; ++step)
        for (int point = 1; point <= 4; ++point)
            out.push_back({step, point, 0.5 * (step + 1) + 0.01 * point + offsetmA});
    return out;
}

MatchReport pairOfRecords() {
    MatchReport r;
    r.parts = {partWith("A", 0.650, 200, ramp(0)), partWith("B", 0.6505, 201, ramp(0.02)),
               partWith("C", 0.700, 100, {})};
    r.grouping = groupParts(r.parts, r.tolerances);
    return r;
}

}  // namespace

class TestCurveDistance : public QObject {
    Q_OBJECT
private slots:
    void distance_data() {
        QTest::addColumn<std::vector<CurvePoint>>("a");
        QTest::addColumn<std::vector<CurvePoint>>("b");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("rms");
        QTest::addColumn<double>("rmsOffsetRemoved");
        const std::vector<CurvePoint> three{{0, 1, 1.0}, {0, 2, 2.0}, {0, 3, 3.0}};
        QTest::newRow("itself") << ramp(0) << ramp(0) << 8 << 0.0 << 0.0;
        QTest::newRow("a constant offset") << ramp(0.1) << ramp(0) << 8 << 0.1 << 0.0;
        // Differences 0, 0, -2: RMS sqrt(4/3); less their mean -2/3, sqrt(8/9).
        QTest::newRow("one point apart")
            << three << std::vector<CurvePoint>{{0, 1, 1.0}, {0, 2, 2.0}, {0, 3, 5.0}} << 3
            << std::sqrt(4.0 / 3) << std::sqrt(8.0 / 9);
        // Points are paired by step and point, not by their place in the list; a point only
        // one record holds, or one without a current, is not shared.
        QTest::newRow("paired by step and point")
            << three << std::vector<CurvePoint>{{1, 1, 9.0}, {0, 3, 5.0}, {0, 2, 2.0}, {0, 1, 1.0}}
            << 3 << std::sqrt(4.0 / 3) << std::sqrt(8.0 / 9);
        QTest::newRow("a point without a current")
            << std::vector<CurvePoint>{{0, 1, 1.0}, {0, 2, kNaN}, {0, 3, 3.0}}
            << std::vector<CurvePoint>{{0, 1, 1.5}, {0, 2, 2.0}, {0, 3, 3.5}} << 2 << 0.5 << 0.0;
    }
    void distance() {
        QFETCH(std::vector<CurvePoint>, a);
        QFETCH(std::vector<CurvePoint>, b);
        QFETCH(int, points);
        QFETCH(double, rms);
        QFETCH(double, rmsOffsetRemoved);
        const std::optional<CurveDistance> d =
            curveDistance(partWith("a", 0.65, 200, a), partWith("b", 0.65, 200, b));
        QVERIFY(d.has_value());
        QCOMPARE(d->points, points);
        QVERIFY2(std::fabs(d->rmsMa - rms) < 1e-12, qPrintable(QString::number(d->rmsMa, 'g', 17)));
        QVERIFY2(std::fabs(d->rmsOffsetRemovedMa - rmsOffsetRemoved) < 1e-12,
                 qPrintable(QString::number(d->rmsOffsetRemovedMa, 'g', 17)));
        // The same whichever part is named first.
        const std::optional<CurveDistance> back =
            curveDistance(partWith("b", 0.65, 200, b), partWith("a", 0.65, 200, a));
        QVERIFY(std::fabs(back->rmsMa - d->rmsMa) < 1e-15);
    }

    void noDistanceWithoutSharedPoints() {
        QVERIFY(!curveDistance(partWith("a", 0.65, 200, ramp(0)), partWith("b", 0.65, 200, {})));
        QVERIFY(!curveDistance(partWith("a", 0.65, 200, {{0, 1, 1.0}}),
                               partWith("b", 0.65, 200, {{0, 2, 1.0}})));
    }

    // Beside the pair in the JSON; a group of part files carries no "curves" at all.
    void json() {
        MatchReport r = pairOfRecords();
        QCOMPARE(r.grouping.groups.size(), size_t(1));
        const QJsonObject group = matchJson(r)["groups"].toArray()[0].toObject();
        const QJsonArray curves = group["curves"].toArray();
        QCOMPARE(curves.size(), 1);
        const QJsonObject c = curves[0].toObject();
        QCOMPARE(c.keys(),
                 QStringList({"curve_rms_mA", "curve_rms_offset_removed_mA", "parts", "points"}));
        QCOMPARE(c["parts"].toArray(), QJsonArray({"A", "B"}));
        QCOMPARE(c["points"].toInt(), 8);
        QVERIFY(std::fabs(c["curve_rms_mA"].toDouble() - 0.02) < 1e-12);
        QVERIFY(std::fabs(c["curve_rms_offset_removed_mA"].toDouble()) < 1e-12);

        r.parts[1].curve.clear();
        const QJsonObject plain = matchJson(r)["groups"].toArray()[0].toObject();
        QVERIFY(!plain.contains("curves"));
    }

    void summary() {
        const MatchReport r = pairOfRecords();
        MatchCommand command;
        const QByteArray text = matchDocument(command, r);
        QVERIFY2(text.contains("  curve A-B: scarto RMS 0.0200 mA, tolto lo scarto medio "
                               "0.0000 mA (8 punti)\n"),
                 text.constData());
    }
};

QTEST_GUILESS_MAIN(TestCurveDistance)
#include "tst_curve_distance.moc"
