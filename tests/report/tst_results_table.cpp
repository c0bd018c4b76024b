// The parser of the results text: every malformed input gives one line naming the file, the
// line and the field, or saying where the file ends early; both decimal separators, LF and
// CRLF, and what a spreadsheet or an editor makes of the text read the same table.
#include <QtTest>
#include <functional>

#include "report/results_table.h"
#include "tests/support/simulated_sweep.h"

using namespace bjtreport;

namespace {

// Simulated once, at the first call, and shared by the tests, so that texts made from it in
// different rows hold the same numbers.
const ResultsTable& sample() {
    static const ResultsTable t =
        testing::simulatedSweep(testing::transistorParams(1.8e-14, 300, 1.0, 60));
    return t;
}

// 51 lines joined by 50 line feeds, with none after the last. A line is 18 fields of 9 bytes, a
// number padded to 8 and its ';', and the offsets in the rows below count on that: field n starts
// at byte 9 * (n - 1).
QByteArray sampleText() { return formatResults(sample()); }

// The sample with line `line` (1-based) replaced.
QByteArray withLine(int line, const QByteArray& text) {
    QList<QByteArray> lines = sampleText().split('\n');
    lines[line - 1] = text;
    return lines.join('\n');
}

// The sixth line of the sample, used at other places too, since each row below is about the form
// of a line and not its values.
QByteArray validLine() { return sampleText().split('\n')[5]; }

// Each line of `text` (LF) rewritten by `edit`, lines joined by `lineEnd`.
QByteArray eachLine(const QByteArray& text, const std::function<QByteArray(QByteArray)>& edit,
                    const char* lineEnd = "\n") {
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines) l = edit(l);
    return lines.join(lineEnd);
}

// The fields of a line as a spreadsheet holds them: no padding, no final ';'.
QList<QByteArray> cells(const QByteArray& line) {
    QList<QByteArray> c = line.split(';');
    // The split leaves an empty piece after the final ';'. On a line without that ';' this would
    // drop a real field.
    c.removeLast();
    for (QByteArray& f : c) f = f.trimmed();
    return c;
}

// A number as a spreadsheet writes it back: trailing zeros and a bare point dropped.
QByteArray spreadsheetNumber(QByteArray field) {
    // Only behind a separator are zeros trailing decimals: "0.4500" becomes "0.45" and "0.0000"
    // becomes "0", but "10" must stay "10". The loop stops at the separator at the latest.
    if (field.contains('.') || field.contains(',')) {
        while (field.endsWith('0')) field.chop(1);
        if (field.endsWith('.') || field.endsWith(',')) field.chop(1);
    }
    return field;
}

// Two names a step and two for the unused columns, without a final separator; the rows that use it
// add the line's end themselves.
QByteArray header(char separator) {
    QList<QByteArray> names;
    for (int p = 0; p < kSteps; ++p) names << "VBE " + QByteArray::number(p) << "IB/mA";
    names << "unused"
          << "unused";
    return names.join(separator);
}

// The sample cut after `bytes` bytes of line `line` (1-based).
QByteArray cutIn(int line, int bytes) {
    const QList<QByteArray> lines = sampleText().split('\n');
    return (lines.mid(0, line - 1) + QList<QByteArray>{lines[line - 1].left(bytes)}).join('\n');
}

}  // namespace

// The two reading tests compare cells, the last one compares whole messages. The name r.txt given
// to the parser is only a label that its messages begin with; no file is opened.
class TestResultsTable : public QObject {
    Q_OBJECT
private slots:
    void readsWhatTheWindowWrites_data();
    void readsWhatTheWindowWrites();
    void readsWhatASpreadsheetOrEditorLeaves_data();
    void readsWhatASpreadsheetOrEditorLeaves();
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
    // 51 lines have 50 line ends between them, so a line end after the last one comes only from
    // the tail.
    QCOMPARE(text.count('\n'), 50 + tail.count('\n'));
    QVERIFY(text.startsWith("  0") || text.startsWith("  1"));
    const ResultsTable back = parseResults(text, "r.txt");
    // Four decimals are written, so a cell may come back off by half of the last one, 0.00005;
    // 0.61238, say, is written as 0.6124. The 1e-12 allows for binary rounding.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            QVERIFY2(std::fabs(back.cell[r][c] - t.cell[r][c]) <= 0.00005 + 1e-12,
                     qPrintable(QString("row %1 column %2").arg(r).arg(c)));
    // With a byte-order mark, as a Windows editor may save it.
    QCOMPARE(parseResults("\xEF\xBB\xBF" + text, "r.txt").cell, back.cell);
}

void TestResultsTable::readsWhatASpreadsheetOrEditorLeaves_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");  // the decimal separator of the text
    const QByteArray good = sampleText();
    const QByteArray comma = formatResults(sample(), ',');
    // Numbers without padding and no tab at the end, as cells pasted from a spreadsheet.
    const auto tabs = [](const QByteArray& l) { return cells(l).join('\t'); };
    QTest::newRow("tabs") << eachLine(good, tabs) << '.';
    QTest::newRow("tabs, comma, CRLF") << eachLine(comma, tabs, "\r\n") << ',';
    // A final tab closes the last field just as a final ';' does and opens no 19th.
    QTest::newRow("tabs and a final tab")
        << eachLine(good, [&](const QByteArray& l) { return tabs(l) + '\t'; }) << '.';
    // The last ';' gets its tab too, so what follows it is blank and must not count as a field.
    QTest::newRow("; and a tab") << eachLine(good, [](QByteArray l) {
        return l.replace(";", ";\t");
    }) << '.';
    QTest::newRow("tab before the first field")
        << eachLine(good, [](const QByteArray& l) { return "\t" + l; }) << '.';
    QTest::newRow("blanks around ;")
        << eachLine(good, [](QByteArray l) { return l.replace(";", " ; "); }) << '.';
    QTest::newRow("no final ;") << eachLine(good, [](const QByteArray& l) { return l.chopped(1); })
                                << '.';
    QTest::newRow("no final ;, comma, CRLF")
        << eachLine(
               comma, [](const QByteArray& l) { return l.chopped(1); }, "\r\n")
        << ',';
    QTest::newRow("no final ; on one line") << withLine(9, good.split('\n')[8].chopped(1)) << '.';
    // Zeros become a plain "0" here, so a number without any decimal separator has to be read as
    // well.
    QTest::newRow("spreadsheet numbers") << eachLine(good, [](const QByteArray& l) {
        QList<QByteArray> c = cells(l);
        for (QByteArray& f : c) f = spreadsheetNumber(f);
        return c.join(';');
    }) << '.';
    QTest::newRow("blank line after the table") << good + "\n\n" << '.';
    QTest::newRow("blank lines with blanks, CRLF")
        << formatResults(sample(), ',', "\r\n") + "\r\n  \r\n\t\r\n\r\n"
        << ',';
    QTest::newRow("trailing spaces")
        << eachLine(good, [](const QByteArray& l) { return l + "   "; }) << '.';
    QTest::newRow("header") << header(';') + ";\n" + good << '.';
    QTest::newRow("header, tabs, byte-order mark, CRLF")
        << "\xEF\xBB\xBF" + header('\t') + "\r\n" + eachLine(comma, tabs, "\r\n") + "\r\n"
        << ',';
    // A header needs no separator and no set number of fields; this one has a single word, the
    // next one two names.
    QTest::newRow("one-word header") << "Results\n" + good + "\n" << '.';
    QTest::newRow("header in UTF-8") << "IB/µA;VBE/V\n" + good << '.';
}

void TestResultsTable::readsWhatASpreadsheetOrEditorLeaves() {
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    // Both sides are parsed from the same four decimals, so the cells can be compared exactly,
    // without the tolerance of the test above.
    const ResultsTable want = parseResults(formatResults(sample(), separator), "r.txt");
    try {
        QCOMPARE(parseResults(text, "r.txt").cell, want.cell);
    } catch (const ParseError& e) {
        // The parser's message goes into the failure, so a refused row shows which line and field
        // it stumbled over.
        QFAIL(e.what());
    }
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
                              << "r.txt: the file ends after line 50 of 51";
    QTest::newRow("52 lines") << good + "\n" + validLine()
                              << "r.txt: line 52: more than 51 lines; a results table has 51";
    // Blank lines are accepted only after the table; this one has rows below it.
    QTest::newRow("blank line inside")
        << withLine(7, "") << "r.txt: line 7: a blank line before the end of the table";
    // A line is 18 * 9 = 162 bytes; 9 less leave 17 whole fields with their ';'.
    QTest::newRow("17 fields") << withLine(3, validLine().left(validLine().size() - 9))
                               << "r.txt: line 3: 17 fields; a results table line has 18";
    QTest::newRow("19 fields") << withLine(4, validLine() + "  0.0000;")
                               << "r.txt: line 4, field 19: more than 18 fields; a line has 18";
    QTest::newRow("text after the last ;") << withLine(2, validLine() + " x")
                                           << "r.txt: line 2, field 19: more than 18 fields; a "
                                              "line has 18";
    // The 9 bytes replace field 1 and its ';', and mid(9) goes on with field 2. The message quotes
    // the field with its padding.
    QTest::newRow("letter") << withLine(10, "  0.4x00;" + validLine().mid(9))
                            << "r.txt: line 10, field 1: \"  0.4x00\" is not a number";
    QTest::newRow("empty field") << withLine(11, ";" + validLine().mid(9))
                                 << "r.txt: line 11, field 1: the field is empty";
    QTest::newRow("exponent") << withLine(12, "  1.0e-3;" + validLine().mid(9))
                              << "r.txt: line 12, field 1: \"  1.0e-3\" is not a number";
    // One byte wider than the usual field, which is not what is refused: the message is about the
    // bare separator. A number without one, "1", is read.
    QTest::newRow("nothing after the separator")
        << withLine(13, "       1.;" + validLine().mid(9))
        << "r.txt: line 13, field 1: \"       1.\" has no digits after its separator";
    QTest::newRow("both separators")
        << mixed
        << "r.txt: line 3, field 3: \"" + QString(mixedField) +
               "\" has the decimal separator ',' where the file uses '.'";
    // A carriage return is part of a line end only directly before the line feed; here it stands
    // inside field 3.
    QTest::newRow("stray CR") << withLine(15, validLine().left(20) + "\r" + validLine().mid(20))
                              << "r.txt: line 15: stray carriage return";
    QTest::newRow("NUL") << withLine(16,
                                     validLine().left(3) + QByteArray(1, '\0') + validLine().mid(4))
                         << "r.txt: line 16: stray NUL byte";
    // A double could hold 30 nines, so the range refused here is narrower than that of the type.
    QTest::newRow("huge") << withLine(17, QByteArray(30, '9') + ".0000;" + validLine().mid(9))
                          << "r.txt: line 17, field 1: \"" + QString(30, '9') +
                                 ".0000\" is out of range";
    // 16 * 9 bytes keep the 16 used fields; of the two put behind them only the first is not 0,
    // and it is the one named.
    QTest::newRow("used unused column")
        << withLine(20, validLine().left(16 * 9) + "  1.0000;  0.0000;")
        << "r.txt: line 20, field 17: \"  1.0000\" in an unused column; fields 17 and 18 are 0";
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8)
                            << "r.txt: line 1, field 1: \"\\x89PNG\" is not a number";
    // A file cut off, as a copy or a download that stopped leaves it.
    QTest::newRow("cut in line 25, field 10")
        << cutIn(25, 9 * 9 + 7)
        << "r.txt: the file ends after line 25 of 51; line 25 has 10 of "
           "its 18 fields";
    // The cut falls right behind the ninth ';', so no tenth field has begun.
    QTest::newRow("cut in line 25 after a ;")
        << cutIn(25, 9 * 9)
        << "r.txt: the file ends after line 25 of 51; line 25 has 9 of its "
           "18 fields";
    // Four bytes of a field, as in "  0.", end at the separator. The cut is reported and not the
    // missing digits, which would hide the real cause.
    QTest::newRow("cut at a decimal separator")
        << cutIn(25, 9 * 9 + 4)
        << "r.txt: the file ends after line 25 of 51; line 25 has 10 of its 18 fields";
    QTest::newRow("cut after line 25")
        << cutIn(26, 0) << "r.txt: the file ends after line 25 of 51";
    // 17 * 9 + 5 bytes reach into field 18, so the line has all its fields and the message gives
    // no count for it.
    QTest::newRow("cut in the last field of line 25")
        << cutIn(25, 17 * 9 + 5) << "r.txt: the file ends after line 25 of 51";
    QTest::newRow("cut in the last line")
        << cutIn(51, 9 * 9 + 7)
        << "r.txt: the file ends after line 51 of 51; line 51 has 10 of "
           "its 18 fields";
    QTest::newRow("cut after a header")
        << "VBE;IB\n" + cutIn(25, 9 * 9 + 7) + "\n"
        << "r.txt: the file ends after line 26 of 52 (a header line, then the table's 51); line 26 "
           "has 10 of its 18 fields";
    QTest::newRow("nothing but a header")
        << QByteArray("Memo1\r\n")
        << "r.txt: the file ends after line 1 of 52 (a header line, then the table's 51)";
    QTest::newRow("blank lines only")
        << QByteArray("\n  \r\n\t\n") << "r.txt: line 1: the file is empty";
    QTest::newRow("blank line before the table")
        << "\n" + good << "r.txt: line 1: a blank line before the end of the table";
    QTest::newRow("header below the first line")
        << validLine() + "\nVBE;IB\n" + good << "r.txt: line 2, field 1: \"VBE\" is not a number";
    QTest::newRow("two header lines")
        << "VBE;IB\nV;mA\n" + good << "r.txt: line 2, field 1: \"V\" is not a number";
    // Line numbers count the header: 1 + 51 + 1 = 53.
    QTest::newRow("header and 52 lines")
        << "VBE;IB\n" + good + "\n" + validLine()
        << "r.txt: line 53: more than 51 lines after the header; a results table has 51";
    // Taking this line for a header would silently drop the first row of the table, so one field
    // that is a number is enough to make it a row.
    QTest::newRow("a first row with a number is no header")
        << withLine(1, "VBE;" + validLine().mid(9))
        << "r.txt: line 1, field 1: \"VBE\" is not a number";
    QTest::newRow("fields separated by ','")
        << eachLine(good, [](const QByteArray& l) { return cells(l).join(','); })
        << "r.txt: line 1: the fields are not separated by ';' or tabs; ',' is read as a decimal "
           "separator";
    QTest::newRow("fields separated by spaces")
        << eachLine(good, [](const QByteArray& l) { return cells(l).join(' '); })
        << "r.txt: line 1: the fields are not separated by ';' or tabs";
    // Two tabs in a row are two separators with nothing between them; they are not merged as
    // blanks would be.
    QTest::newRow("two tabs: an empty field")
        << withLine(4, cells(validLine()).mid(0, 1).join('\t') + "\t\t" +
                           cells(validLine()).mid(1).join('\t'))
        << "r.txt: line 4, field 2: the field is empty";
    // A tab next to a ';' is only a blank, so field 2 holds nothing once it is trimmed.
    QTest::newRow("; tab ;: an empty field")
        << withLine(5, validLine().left(9) + "\t;" + validLine().mid(9))
        << "r.txt: line 5, field 2: the field is empty";
    // In a line with ';' a tab separates nothing, so fields 1 and 2 run together into one. The
    // line then has 17 fields, yet the bad number is what is reported, as it points to the place.
    QTest::newRow("a tab between two fields of a ; line")
        << withLine(6, validLine().left(8) + "\t" + validLine().mid(9))
        << "r.txt: line 6, field 1: \"" + QString(validLine().left(8)) + "\\t" +
               QString(validLine().mid(9, 8)) + "\" is not a number";
    // One final ';' closes field 18; a second one closes a 19th, even an empty one.
    QTest::newRow("two final ;") << withLine(8, validLine() + ";")
                                 << "r.txt: line 8, field 19: more than 18 fields; a line has 18";
    // Checks the singular, "1 field", as well as the count.
    QTest::newRow("1 field") << withLine(8, "  0.0000;")
                             << "r.txt: line 8: 1 field; a results table line has 18";
}

void TestResultsTable::rejects() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseResults(text, "r.txt");
        // Reached only when the parser throws nothing; a bad text that is read fails the row.
        QFAIL("accepted");
    } catch (const ParseError& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
        // Holds for inputs with control characters too, as the quoted field must not break the
        // message into lines.
        QVERIFY(!QString::fromStdString(e.what()).contains('\n'));
    }
}

QTEST_APPLESS_MAIN(TestResultsTable)
#include "tst_results_table.moc"
