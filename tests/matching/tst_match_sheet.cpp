// The grouping sheet: one box per group holding its parts' labels, the parts left over and the
// files refused listed, the pages A4; written as a PNG that decodes to A4 pages with the boxes
// drawn where the layout put them, and as a PDF of as many pages.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include "matching/grouping.h"
#include "matching/sheet/sheet_file.h"
#include "matching/sheet/sheet_layout.h"
#include "tests/support/seeded_parts.h"

using namespace matching;

namespace {

// A series of `count` parts in twins: each twin pair within the tolerances, the pairs 10 mV
// apart, so that `count / groupSize` groups form and `count % groupSize` parts are left over
// when the group size divides the twins' runs.
MatchReport series(int count, int groupSize) {
    MatchReport r;
    r.tolerances.groupSize = groupSize;
    for (int i = 0; i < count; ++i) {
        Part p;
        p.label = QStringLiteral("Q%1").arg(i + 1);
        p.vbeV = 0.600 + 0.010 * (i / groupSize) + 0.0001 * (i % groupSize);
        p.hfe = 250 + 0.2 * (i % groupSize);
        p.file = QStringLiteral("/serie/%1.txt").arg(p.label);
        r.parts.push_back(p);
    }
    r.refused.push_back(
        {QStringLiteral("/serie/note.txt"), QStringLiteral("neither a part nor a record")});
    r.grouping = groupParts(r.parts, r.tolerances);
    return r;
}

QStringList labelsOf(const MatchReport& r, const std::vector<int>& indices) {
    QStringList out;
    for (const int i : indices) out << r.parts[i].label;
    return out;
}

bool onPage(const QRectF& rect) {
    return rect.left() >= kSheetMarginMm - 1e-9 &&
           rect.right() <= kSheetWidthMm - kSheetMarginMm + 1e-9 &&
           rect.top() >= kSheetMarginMm - 1e-9 &&
           rect.bottom() <= kSheetHeightMm - kSheetMarginMm + 1e-9;
}

}  // namespace

class TestMatchSheet : public QObject {
    Q_OBJECT
private slots:
    void layout_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<int>("pages");
        QTest::newRow("no part") << 0 << 2 << 1;
        QTest::newRow("seven into pairs") << 7 << 2 << 1;
        QTest::newRow("twenty-four into quads") << 24 << 4 << 1;
        QTest::newRow("groups of six") << 13 << 6 << 1;
        // Fifty quads, three boxes across and five rows a page: four pages.
        QTest::newRow("two hundred into quads") << 201 << 4 << 4;
    }
    void layout() {
        QFETCH(int, count);
        QFETCH(int, groupSize);
        QFETCH(int, pages);
        const MatchReport r = series(count, groupSize);
        QCOMPARE(int(r.grouping.groups.size()), count / groupSize);
        const std::vector<SheetPage> sheet = layoutSheet(r);
        QCOMPARE(int(sheet.size()), pages);

        // Every group once, in order, with its members' labels; every box on its page and
        // clear of every other.
        size_t g = 0;
        QStringList cells;
        QStringList lines;
        for (const SheetPage& page : sheet) {
            for (size_t i = 0; i < page.boxes.size(); ++i) {
                const SheetBox& box = page.boxes[i];
                QVERIFY(g < r.grouping.groups.size());
                QCOMPARE(box.heading, QStringLiteral("Gruppo %1").arg(g + 1));
                QCOMPARE(box.labels, labelsOf(r, r.grouping.groups[g].members));
                QVERIFY(box.figures.first().startsWith(QStringLiteral("ΔVBE ")));
                QVERIFY(onPage(box.rect));
                QVERIFY(box.rect.top() > 37);  // below the title block
                for (size_t j = 0; j < i; ++j) QVERIFY(!box.rect.intersects(page.boxes[j].rect));
                ++g;
            }
            for (const SheetLine& cell : page.cells) {
                QVERIFY(onPage(cell.rect));
                cells << cell.text;
            }
            for (const SheetLine& line : page.lines) {
                QVERIFY(onPage(line.rect));
                lines << line.text;
            }
        }
        QCOMPARE(g, r.grouping.groups.size());
        QCOMPARE(cells, labelsOf(r, r.grouping.leftOver));
        QVERIFY(lines.contains(QStringLiteral("note.txt: neither a part nor a record")));
        QVERIFY(lines.first().startsWith(QStringLiteral("Abbinamento: ")));
        QVERIFY(lines.contains(QStringLiteral("Punto di lavoro: IC 1 mA, VCE 3 V")));
        QVERIFY(lines.filter(QStringLiteral("pagina %1 di %1").arg(pages)).size() == 1);
    }

    // The PNG decodes to A4 pages at 150 dpi; each box's frame is drawn where the layout put it,
    // and the paper between two boxes is left white.
    void png() {
        const MatchReport r = series(11, 2);
        QByteArray bytes;
        QString error;
        QVERIFY2(drawSheetFile(r, QStringLiteral("sheet.PNG"), &bytes, &error), qPrintable(error));
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.width(), 1240);
        QCOMPARE(image.height(), 1754);
        const double k = kSheetPngDpi / 25.4;
        const std::vector<SheetPage> sheet = layoutSheet(r);
        QCOMPARE(sheet.front().boxes.size(), size_t(5));
        const auto dark = [&](double xMm, double yMm) {
            return qGray(image.pixel(int(xMm * k), int(yMm * k))) < 100;
        };
        for (const SheetBox& box : sheet.front().boxes) {
            const double middle = box.rect.center().y();
            QVERIFY2(dark(box.rect.left(), middle), qPrintable(box.heading));
            QVERIFY2(dark(box.rect.right(), middle), qPrintable(box.heading));
            QVERIFY(!dark(box.rect.right() + 2, middle));
        }
        // The label cells are shaded, with dark text in them.
        const QRectF first = sheet.front().boxes.front().rect;
        int inked = 0;
        for (double x = first.left() + 3; x < first.right() - 3; x += 0.2)
            inked += dark(x, first.top() + 14.5) ? 1 : 0;
        QVERIFY2(inked > 10, qPrintable(QString::number(inked)));

        // Pages are stacked: a series of four pages gives an image four pages tall.
        QVERIFY(drawSheetFile(series(201, 4), QStringLiteral("sheet.png"), &bytes, &error));
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.width(), 1240);
        QVERIFY(image.height() >= 4 * 1754 && image.height() < 5 * 1754);
    }

    void pdf() {
        for (const int count : {7, 201}) {
            const MatchReport r = series(count, 4);
            QByteArray bytes;
            QString error;
            QVERIFY2(drawSheetFile(r, QStringLiteral("/x/sheet.pdf"), &bytes, &error),
                     qPrintable(error));
            QVERIFY(bytes.startsWith("%PDF-"));
            const int pages =
                int(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page[^s]")));
            QCOMPARE(pages, int(layoutSheet(r).size()));
        }
    }

    // A seeded batch of 24 into pairs and into quads, kept to be looked at.
    void keptToLookAt() {
        QVERIFY(QDir().mkpath(BJT_SCREENSHOTS));
        for (const int size : {2, 4}) {
            MatchReport r;
            r.tolerances.groupSize = size;
            // Pairs held tight, so that some parts are left over.
            r.tolerances.dvbeMv = size == 2 ? 1 : 3;
            r.tolerances.dhfePct = size == 2 ? 2 : 8;
            r.parts = seeded::seededParts(29, 24);
            r.refused.push_back(
                {QStringLiteral("/serie/Q25.txt"), QStringLiteral("no part in the socket")});
            r.refused.push_back({QStringLiteral("/serie/appunti.txt"),
                                 QStringLiteral("neither a part nor a record")});
            r.grouping = groupParts(r.parts, r.tolerances);
            QVERIFY(!r.grouping.groups.empty());
            for (const char* format : {"png", "pdf"}) {
                const QString path =
                    QStringLiteral(BJT_SCREENSHOTS "/match_sheet_%1.%2").arg(size).arg(format);
                QByteArray bytes;
                QString error;
                QVERIFY2(drawSheetFile(r, path, &bytes, &error), qPrintable(error));
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write(bytes), qint64(bytes.size()));
            }
        }
    }

    void unknownFormat() {
        QByteArray bytes;
        QString error;
        QVERIFY(!drawSheetFile(series(4, 2), QStringLiteral("/x/sheet.svg"), &bytes, &error));
        QCOMPARE(error, QStringLiteral("/x/sheet.svg: the sheet's extension must be .png or .pdf"));
    }
};

QTEST_MAIN(TestMatchSheet)
#include "tst_match_sheet.moc"
