#include "report/results_table.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace bjtreport {
namespace {

// Longest field accepted: "%8.4f" of any reading the converter can give is 8 characters; the
// limit only keeps a runaway field from being copied whole into the message.
constexpr int kMaxField = 40;
constexpr double kMaxMagnitude = 1e6;

QString quoted(const QByteArray& field) {
    QByteArray shown = field.left(kMaxField);
    QString s;
    for (char c : shown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            s += QChar(c);
        } else if (c == '\t') {
            s += QStringLiteral("\\t");
        } else {
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QChar('0'));
        }
    }
    if (field.size() > kMaxField) s += QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(s);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isBlankLine(const QByteArray& line) { return std::all_of(line.begin(), line.end(), isBlank); }

// A field as the parser and the messages see it: trailing blanks dropped, and leading ones up
// to the last tab, which a spreadsheet may leave beside a ';'; the spaces of "%8.4f" stay.
QByteArray fieldText(const QByteArray& piece) {
    int end = piece.size();
    while (end > 0 && isBlank(piece[end - 1])) --end;
    int begin = 0;
    for (int i = 0; i < end && isBlank(piece[i]); ++i)
        if (piece[i] == '\t') begin = i + 1;
    return piece.mid(begin, end - begin);
}

// A line's fields: split at ';' where the line has one, else at tabs, so that ";", tab and
// ";" with a tab all separate two fields once. Blanks after the last separator are the final
// separator's, not a field.
QList<QByteArray> splitFields(const QByteArray& line) {
    QList<QByteArray> pieces = line.split(line.contains(';') ? ';' : '\t');
    if (pieces.size() > 1 && isBlankLine(pieces.last())) pieces.removeLast();
    for (QByteArray& p : pieces) p = fieldText(p);
    return pieces;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitRuns(const QByteArray& text) {
    int runs = 0;
    for (int i = 0; i < text.size(); ++i)
        if (isDigit(text[i]) && (i == 0 || !isDigit(text[i - 1]))) ++runs;
    return runs;
}

QString fields(int n) {
    return n == 1 ? QStringLiteral("1 field") : QStringLiteral("%1 fields").arg(n);
}

class Reader {
public:
    Reader(const QString& fileName) : fileName_(fileName) {}

    [[noreturn]] void fail(int line, int field, const QString& what) const {
        QString where = QStringLiteral("%1: line %2").arg(fileName_).arg(line);
        if (field > 0) where += QStringLiteral(", field %1").arg(field);
        throw ParseError((where + QStringLiteral(": ") + what).toStdString());
    }

    // The file stops after line `line`, which has `fieldsThere` fields, or all of them if 0.
    [[noreturn]] void endsEarly(int line, int fieldsThere) const {
        QString what = QStringLiteral("%1: the file ends after line %2 of %3")
                           .arg(fileName_)
                           .arg(line)
                           .arg(kRows + header_);
        if (header_ > 0) what += QStringLiteral(" (a header line, then the table's %1)").arg(kRows);
        if (fieldsThere > 0) {
            what += QStringLiteral("; line %1 has %2 of its %3 fields")
                        .arg(line)
                        .arg(fieldsThere)
                        .arg(kColumns);
        }
        throw ParseError(what.toStdString());
    }

    // One field's bytes to a number; `line` and `field` count from 1.
    double number(const QByteArray& raw, int line, int field) {
        int i = 0;
        const int n = raw.size();
        while (i < n && raw[i] == ' ') ++i;
        const int start = i;
        if (i < n && raw[i] == '-') ++i;
        const int intStart = i;
        while (i < n && raw[i] >= '0' && raw[i] <= '9') ++i;
        if (i == intStart) fail(line, field, quoted(raw) + QStringLiteral(" is not a number"));
        std::string plain(raw.constData() + start, size_t(i - start));
        if (i < n && (raw[i] == '.' || raw[i] == ',')) {
            const char sep = raw[i];
            if (separator_ == 0) {
                separator_ = sep;
            } else if (sep != separator_) {
                fail(line, field,
                     QStringLiteral("%1 has the decimal separator '%2' where the file uses '%3'")
                         .arg(quoted(raw))
                         .arg(QChar(sep))
                         .arg(QChar(separator_)));
            }
            ++i;
            const int fracStart = i;
            while (i < n && raw[i] >= '0' && raw[i] <= '9') ++i;
            if (i == fracStart)
                fail(line, field,
                     quoted(raw) + QStringLiteral(" has no digits after its separator"));
            plain += '.';
            plain.append(raw.constData() + fracStart, size_t(i - fracStart));
        }
        if (i != n) fail(line, field, quoted(raw) + QStringLiteral(" is not a number"));
        // Not strtod: the application object sets the C library's locale from the environment,
        // and under a decimal comma strtod would stop at the '.' put in above.
        double v = 0;
        std::from_chars(plain.data(), plain.data() + plain.size(), v);
        if (!std::isfinite(v) || std::fabs(v) > kMaxMagnitude)
            fail(line, field, quoted(raw) + QStringLiteral(" is out of range"));
        return v;
    }

    // True for a field that reads as a number, whatever the decimal separator so far.
    bool isNumber(const QByteArray& raw) const {
        Reader probe(fileName_);
        try {
            probe.number(raw, 1, 1);
            return true;
        } catch (const ParseError&) {
            return false;
        }
    }

    // A first line of text a spreadsheet or a user put over the columns: valid UTF-8 without
    // control characters, with a letter, and no field that reads as a number. Anything with a
    // number in it is a row, so that a damaged first row is refused, not skipped.
    bool isHeader(const QByteArray& line) const {
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString text = decode(line);
        if (decode.hasError()) return false;
        bool letter = false;
        for (QChar c : text) {
            if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) return false;
            letter = letter || c.isLetter();
        }
        if (!letter) return false;
        const QList<QByteArray> pieces = splitFields(line);
        return std::none_of(pieces.begin(), pieces.end(),
                            [this](const QByteArray& p) { return isNumber(p); });
    }

    void setHeader(bool present) { header_ = present ? 1 : 0; }
    int header() const { return header_; }

    // Line `line` of the file into `row`. `mayEnd`: the file stops in this line, so a line cut
    // short there says the file ends early rather than what is missing from the line.
    void readRow(const QByteArray& content, int line, bool mayEnd,
                 std::array<double, kColumns>& row) {
        const QList<QByteArray> pieces = splitFields(content);
        const int n = int(pieces.size());
        // Cut short: the line lacks fields, or the file lacks lines after it.
        const bool cut = mayEnd && (n < kColumns || line < kRows + header_);
        // More digit runs than one number has: numbers with no separator between them.
        if (n == 1 && digitRuns(content) > 2) {
            QString what = QStringLiteral("the fields are not separated by ';' or tabs");
            if (content.contains(','))
                what += QStringLiteral("; ',' is read as a decimal separator");
            fail(line, 0, what);
        }
        for (int k = 0; k < n; ++k) {
            if (k == kColumns) {
                fail(line, k + 1,
                     QStringLiteral("more than %1 fields; a line has %1").arg(kColumns));
            }
            const QByteArray& raw = pieces[k];
            // The last field of a line cut short is likely cut too.
            if (cut && k == n - 1 && !isNumber(raw)) endsEarly(line, n < kColumns ? n : 0);
            if (raw.isEmpty()) fail(line, k + 1, QStringLiteral("the field is empty"));
            const double v = number(raw, line, k + 1);
            if (k >= 2 * kSteps && v != 0.0) {
                fail(line, k + 1,
                     QStringLiteral("%1 in an unused column; fields 17 and 18 are 0")
                         .arg(quoted(raw)));
            }
            row[size_t(k)] = v;
        }
        if (n < kColumns) {
            if (cut) endsEarly(line, n);
            fail(line, 0,
                 QStringLiteral("%1; a results table line has %2").arg(fields(n)).arg(kColumns));
        }
    }

private:
    QString fileName_;
    char separator_ = 0;
    int header_ = 0;
};

}  // namespace

ResultsTable parseResults(const QByteArray& input, const QString& fileName) {
    Reader reader(fileName);
    QByteArray text = input;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);

    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // An editor or a spreadsheet leaves blank lines and blanks after the table.
    while (!lines.isEmpty() && isBlankLine(lines.last())) lines.removeLast();
    if (lines.isEmpty()) reader.fail(1, 0, QStringLiteral("the file is empty"));
    ResultsTable table;
    const int count = int(lines.size());
    for (int i = 0; i < count; ++i) {
        const int line = i + 1;
        if (lines[i].contains('\r')) reader.fail(line, 0, QStringLiteral("stray carriage return"));
        if (lines[i].contains('\0')) reader.fail(line, 0, QStringLiteral("stray NUL byte"));
        if (i == 0) reader.setHeader(reader.isHeader(lines[0]));
        if (i < reader.header()) continue;
        if (i >= kRows + reader.header()) {
            reader.fail(
                line, 0,
                QStringLiteral("more than %1 lines%2; a results table has %1")
                    .arg(kRows)
                    .arg(reader.header() ? QStringLiteral(" after the header") : QString()));
        }
        if (isBlankLine(lines[i]))
            reader.fail(line, 0, QStringLiteral("a blank line before the end of the table"));
        reader.readRow(lines[i], line, line == count, table.cell[size_t(i - reader.header())]);
    }
    if (count < kRows + reader.header()) reader.endsEarly(count, 0);
    return table;
}

QByteArray formatResults(const ResultsTable& table, char separator, const char* lineEnd) {
    QByteArray out;
    for (int r = 0; r < kRows; ++r) {
        if (r > 0) out += lineEnd;
        for (int c = 0; c < kColumns; ++c) {
            // Qt's conversion ignores the C locale, which the application object sets.
            QByteArray field = QByteArray::number(table.cell[size_t(r)][size_t(c)], 'f', 4);
            field.replace('.', separator);
            out += field.rightJustified(8, ' ');
            out += ';';
        }
    }
    return out;
}

}  // namespace bjtreport
