// The parser of the results text: every malformed input gives one line naming the file, the
// line and the field; both decimal separators, LF and CRLF read the same table.
#include <QtTest>

#include "report/results_table.h"
#include "tests/report/simulated_sweep.h"

using namespace bjtreport;

namespace {

const ResultsTable& sample() {
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1.0, 60));
    return t;
}

QByteArray sampleText() { return formatResults(sample()); }

// The sample with line `line` (1-based) replaced.
QByteArray withLine(int line, const QByteArray& text) {
    QList<QByteArray> lines = sampleText().split('\n');
    lines[line - 1] = text;
    return lines.join('\n');
}

QByteArray validLine() { return sampleText().split('\n')[5]; }

}  // namespace

class TestResultsTable : public QObject {
    Q_OBJECT
private slots:
    void readsWhatTheWindowWrites_data();
    void readsWhatTheWindowWrites();
    void rejects_data();
    void rejects();
};

void TestResultsTable::readsWhatTheWindowWrites_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("point, LF") << '.' << QByteArray("\n") << QByteArray();
    QTest::newRow("comma, LF") << ',' << QByteArray("\n") << QByteArray();
    QTest::newRow("point, CRLF") << '.' << QByteArray("\r\n") << QByteArray();
    QTest::newRow("comma, CRLF, final CRLF") << ',' << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("point, final LF") << '.' << QByteArray("\n") << QByteArray("\n");
}

void TestResultsTable::readsWhatTheWindowWrites() {
    QFETCH(char, separator);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, tail);
    const ResultsTable t = sample();
    const QByteArray text = formatResults(t, separator, lineEnd.constData()) + tail;
    QCOMPARE(text.count('\n'), 50 + tail.count('\n'));
    QVERIFY(text.startsWith("  0") || text.startsWith("  1"));
    const ResultsTable back = parseResults(text, "r.txt");
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            QVERIFY2(std::fabs(back.cell[r][c] - t.cell[r][c]) <= 0.00005 + 1e-12,
                     qPrintable(QString("row %1 column %2").arg(r).arg(c)));
    // With a byte-order mark, as a Windows editor may save it.
    QCOMPARE(parseResults("\xEF\xBB\xBF" + text, "r.txt").cell, back.cell);
}

void TestResultsTable::rejects_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray good = sampleText();
    QByteArray mixedField = validLine().mid(18, 8);
    mixedField.replace('.', ',');
    const QByteArray mixed = withLine(3, validLine().left(18) + mixedField + validLine().mid(26));

    QTest::newRow("empty") << QByteArray() << "r.txt: line 1: the file is empty";
    QTest::newRow("50 lines") << good.left(good.lastIndexOf('\n'))
                              << "r.txt: line 51: missing; a results table has 51 lines, this "
                                 "file 50";
    QTest::newRow("52 lines") << good + "\n" + validLine()
                              << "r.txt: line 52: more than 51 lines; a results table has 51";
    QTest::newRow("blank line after the table")
        << good + "\n\n"
        << "r.txt: line 52: more than 51 lines; a results table has 51";
    QTest::newRow("blank line inside") << withLine(7, "")
                                       << "r.txt: line 7, field 1: missing; a line has 18 "
                                          "fields, this one 0";
    QTest::newRow("17 fields") << withLine(3, validLine().left(validLine().size() - 9))
                               << "r.txt: line 3, field 18: missing; a line has 18 fields, this "
                                  "one 17";
    QTest::newRow("19 fields") << withLine(4, validLine() + "  0.0000;")
                               << "r.txt: line 4, field 19: more than 18 fields; a line has 18";
    QTest::newRow("no final ;") << withLine(9, validLine().chopped(1))
                                << "r.txt: line 9, field 18: \"  0.0000\" is not followed by ';'";
    QTest::newRow("text after the last ;") << withLine(2, validLine() + " x")
                                           << "r.txt: line 2, field 19: more than 18 fields; a "
                                              "line has 18";
    QTest::newRow("letter") << withLine(10, "  0.4x00;" + validLine().mid(9))
                            << "r.txt: line 10, field 1: \"  0.4x00\" is not a number";
    QTest::newRow("empty field") << withLine(11, ";" + validLine().mid(9))
                                 << "r.txt: line 11, field 1: \"\" is not a number";
    QTest::newRow("exponent") << withLine(12, "  1.0e-3;" + validLine().mid(9))
                              << "r.txt: line 12, field 1: \"  1.0e-3\" is not a number";
    QTest::newRow("nothing after the separator")
        << withLine(13, "       1.;" + validLine().mid(9))
        << "r.txt: line 13, field 1: \"       1.\" has no digits after its separator";
    QTest::newRow("both separators")
        << mixed
        << "r.txt: line 3, field 3: \"" + QString(mixedField) +
               "\" has the decimal separator ',' where the file uses '.'";
    QTest::newRow("tab") << withLine(14, "\t0.0000;" + validLine().mid(9))
                         << "r.txt: line 14, field 1: \"\\x09"
                            "0.0000\" is not a number";
    QTest::newRow("stray CR") << withLine(15, validLine().left(20) + "\r" + validLine().mid(20))
                              << "r.txt: line 15: stray carriage return";
    QTest::newRow("NUL") << withLine(16,
                                     validLine().left(3) + QByteArray(1, '\0') + validLine().mid(4))
                         << "r.txt: line 16: stray NUL byte";
    QTest::newRow("huge") << withLine(17, QByteArray(30, '9') + ".0000;" + validLine().mid(9))
                          << "r.txt: line 17, field 1: \"" + QString(30, '9') +
                                 ".0000\" is out of range";
    QTest::newRow("used unused column")
        << withLine(20, validLine().left(16 * 9) + "  1.0000;  0.0000;")
        << "r.txt: line 20, field 17: \"  1.0000\" in an unused column; fields 17 and 18 are 0";
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8)
                            << "r.txt: line 1, field 1: \"\\x89PNG\" is not followed by ';'";
}

void TestResultsTable::rejects() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseResults(text, "r.txt");
        QFAIL("accepted");
    } catch (const ParseError& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
        QVERIFY(!QString::fromStdString(e.what()).contains('\n'));
    }
}

QTEST_APPLESS_MAIN(TestResultsTable)
#include "tst_results_table.moc"
