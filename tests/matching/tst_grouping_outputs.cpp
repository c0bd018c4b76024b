// The grouping's JSON and CSV on a small series: every key, the labels in their groups and left
// over, the refused files, and a label the CSV must quote.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <cmath>
#include <limits>

#include "matching/grouping.h"
#include "matching/grouping_csv.h"
#include "matching/grouping_json.h"

using namespace matching;

namespace {

// The sigmas are the same for every part, and the file path is built from the label, which is why
// json() can expect "/serie/Q2.txt" for Q2.
Part part(const QString& label, double vbeV, double hfe) {
    Part p;
    p.label = label;
    p.vbeV = vbeV;
    p.hfe = hfe;
    p.vbeSigmaV = 15e-6;
    p.hfeSigma = 0.8;
    p.file = "/serie/" + label + ".txt";
    return p;
}

// Parts and tolerances must be set before groupParts runs, as the grouping is worked out from
// them. Q1 and Q2 lie 1.2 mV and 4/200 = 2 % apart, Q4 and Q5 0.7 mV and 1/300 = 0.33 %, all
// inside 2 mV and 5 %. Q4's VBE falls between those of Q1 and Q2, but its hFE is half as high
// again as Q1's, so hFE alone keeps the pairs apart. The third part is 8.5 mV from its nearest
// neighbour and stays over.
MatchReport smallRun() {
    MatchReport r;
    r.icMa = 2;
    r.vceV = 5;
    r.tolerances = {2, 2, 5};
    r.parts = {part("Q1", 0.6500, 200), part("Q2", 0.6512, 204), part("Q,3 \"x\"", 0.6600, 250),
               part("Q4", 0.6508, 300), part("Q5", 0.6515, 301)};
    r.grouping = groupParts(r.parts, r.tolerances);
    r.refused = {{"/serie/notes.txt", "neither a part nor a record"}};
    return r;
}

}  // namespace

class TestGroupingOutputs : public QObject {
    Q_OBJECT
private slots:
    void json() {
        const QJsonObject o = matchJson(smallRun());
        // QJsonObject::keys() comes back sorted, so the expected list is alphabetical, and a key
        // added, dropped or renamed fails here.
        QCOMPARE(o.keys(), QStringList({"dhfe_pct", "dvbe_mV", "groups", "ic_mA", "left_over",
                                        "parts", "refused", "vce_V"}));
        QCOMPARE(o["ic_mA"].toDouble(), 2.0);
        QCOMPARE(o["vce_V"].toDouble(), 5.0);
        QCOMPARE(o["dvbe_mV"].toDouble(), 2.0);
        QCOMPARE(o["dhfe_pct"].toDouble(), 5.0);
        const QJsonArray parts = o["parts"].toArray();
        QCOMPARE(parts.size(), 5);
        const QJsonObject q2 = parts[1].toObject();
        QCOMPARE(q2.keys(),
                 QStringList({"file", "hfe", "hfe_sigma", "label", "vbe_V", "vbe_sigma_V"}));
        QCOMPARE(q2["label"].toString(), "Q2");
        QCOMPARE(q2["hfe"].toDouble(), 204.0);
        QCOMPARE(q2["vbe_V"].toDouble(), 0.6512);
        QCOMPARE(q2["hfe_sigma"].toDouble(), 0.8);
        QCOMPARE(q2["vbe_sigma_V"].toDouble(), 15e-6);
        QCOMPARE(q2["file"].toString(), "/serie/Q2.txt");

        const QJsonArray groups = o["groups"].toArray();
        QCOMPARE(groups.size(), 2);
        const QJsonObject first = groups[0].toObject();
        QCOMPARE(first.keys(), QStringList({"dhfe_pct", "dvbe_mV", "parts"}));
        QCOMPARE(first["parts"].toArray(), QJsonArray({"Q1", "Q2"}));
        // The spread is a difference of two voltages near 0.65 V, so it carries rounding error; an
        // absolute bound is used in place of an exact 1.2.
        QVERIFY(std::fabs(first["dvbe_mV"].toDouble() - 1.2) < 1e-9);
        QVERIFY(std::fabs(first["dhfe_pct"].toDouble() - 2.0) < 1e-9);
        QCOMPARE(groups[1].toObject()["parts"].toArray(), QJsonArray({"Q4", "Q5"}));
        QCOMPARE(o["left_over"].toArray(), QJsonArray({"Q,3 \"x\""}));
        QCOMPARE(o["refused"].toArray(),
                 QJsonArray({QJsonObject{{"file", "/serie/notes.txt"},
                                         {"why", "neither a part nor a record"}}}));
    }

    // A figure that is not a number is null, not a number JSON cannot hold.
    void jsonNotANumber() {
        // The figures are spoiled after smallRun() has grouped the parts, so the groups still rest
        // on finite numbers and only the JSON writing meets the NaN and the infinity.
        MatchReport r = smallRun();
        r.parts[0].hfeSigma = std::nan("");
        r.parts[1].vbeV = std::numeric_limits<double>::infinity();
        const QJsonObject o = matchJson(r);
        // isNull() is false for a missing key, so this also proves that the key is still written.
        // It looks at the object before serialising, because Qt's writer turns a non-finite double
        // into null by itself.
        QVERIFY(o["parts"].toArray()[0].toObject()["hfe_sigma"].isNull());
        QVERIFY(o["parts"].toArray()[1].toObject()["vbe_V"].isNull());
        const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
        const QJsonObject back = QJsonDocument::fromJson(text).object();
        QVERIFY(back["parts"].toArray()[0].toObject()["hfe_sigma"].isNull());
    }

    void csv() {
        const MatchReport r = smallRun();
        // Rows follow the groups, numbered from 1, and not the order of the parts: the third part
        // comes last, as it is left over. A group's spreads are repeated on each member's row,
        // while a left-over part has its group and spreads empty but keeps the six columns. The
        // comma in its label calls for quotes around the field, and the quotes inside are doubled.
        QCOMPARE(groupsCsv(r.parts, r.grouping),
                 QByteArray("group,label,hfe,vbe_V,dvbe_mV,dhfe_pct\n"
                            "1,Q1,200.00,0.65000,1.200,2.00\n"
                            "1,Q2,204.00,0.65120,1.200,2.00\n"
                            "2,Q4,300.00,0.65080,0.700,0.33\n"
                            "2,Q5,301.00,0.65150,0.700,0.33\n"
                            ",\"Q,3 \"\"x\"\"\",250.00,0.66000,,\n"));
    }
};

QTEST_GUILESS_MAIN(TestGroupingOutputs)
#include "tst_grouping_outputs.moc"
