// The label offered for the next part of a series.
#include <QtTest>

#include "serieswin/label_pattern.h"

// Checks serieswin::nextLabel against a table of label pairs, each row of next_data feeding one
// run of next, which compares the whole string.
class TestLabelPattern : public QObject {
    Q_OBJECT
private slots:
    void next_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("next");
        QTest::newRow("Q1") << "Q1"
                            << "Q2";
        QTest::newRow("Q9") << "Q9"
                            << "Q10";
        QTest::newRow("width kept") << "T09"
                                    << "T10";
        QTest::newRow("width grows") << "R-99"
                                     << "R-100";
        QTest::newRow("no number") << "A"
                                   << "A2";
        // Padding shows here: 7 + 1 printed without its leading zeros would give "8".
        QTest::newRow("digits alone") << "007"
                                      << "008";
        // These eleven digits are not counted up to 12345678902; a 2 is appended, as to a label
        // without a number.
        QTest::newRow("too long a run") << "X12345678901"
                                        << "X123456789012";
    }
    void next() {
        QFETCH(QString, label);
        QFETCH(QString, next);
        QCOMPARE(serieswin::nextLabel(label), next);
    }
};

QTEST_MAIN(TestLabelPattern)
#include "tst_label_pattern.moc"
