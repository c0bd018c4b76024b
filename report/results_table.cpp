#include "report/results_table.h"

#include <cmath>
#include <cstdlib>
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
        } else {
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QChar('0'));
        }
    }
    if (field.size() > kMaxField) s += QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(s);
}

class Reader {
public:
    Reader(const QString& fileName) : fileName_(fileName) {}

    [[noreturn]] void fail(int line, int field, const QString& what) const {
        QString where = QStringLiteral("%1: line %2").arg(fileName_).arg(line);
        if (field > 0) where += QStringLiteral(", field %1").arg(field);
        throw ParseError((where + QStringLiteral(": ") + what).toStdString());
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
        const double v = std::strtod(plain.c_str(), nullptr);
        if (!std::isfinite(v) || std::fabs(v) > kMaxMagnitude)
            fail(line, field, quoted(raw) + QStringLiteral(" is out of range"));
        return v;
    }

private:
    QString fileName_;
    char separator_ = 0;
};

}  // namespace

ResultsTable parseResults(const QByteArray& input, const QString& fileName) {
    Reader reader(fileName);
    QByteArray text = input;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    if (text.isEmpty()) reader.fail(1, 0, QStringLiteral("the file is empty"));

    ResultsTable table;
    int pos = 0;
    const int size = text.size();
    int line = 0;
    while (pos < size) {
        ++line;
        int end = text.indexOf('\n', pos);
        if (end < 0) end = size;
        int contentEnd = end;
        if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
        const QByteArray content = text.mid(pos, contentEnd - pos);
        pos = end + 1;
        if (line > kRows) {
            reader.fail(line, 0,
                        QStringLiteral("more than %1 lines; a results table has %1").arg(kRows));
        }
        if (content.contains('\r')) reader.fail(line, 0, QStringLiteral("stray carriage return"));
        if (content.contains('\0')) reader.fail(line, 0, QStringLiteral("stray NUL byte"));

        int field = 0;
        int fieldStart = 0;
        while (true) {
            const int semi = content.indexOf(';', fieldStart);
            if (semi < 0) {
                if (fieldStart == content.size()) break;
                if (field == kColumns) {
                    reader.fail(line, field + 1,
                                QStringLiteral("more than %1 fields; a line has %1").arg(kColumns));
                }
                reader.fail(
                    line, field + 1,
                    quoted(content.mid(fieldStart)) + QStringLiteral(" is not followed by ';'"));
            }
            if (field == kColumns) {
                reader.fail(line, field + 1,
                            QStringLiteral("more than %1 fields; a line has %1").arg(kColumns));
            }
            const double v =
                reader.number(content.mid(fieldStart, semi - fieldStart), line, field + 1);
            if (field >= 2 * kSteps && v != 0.0) {
                reader.fail(line, field + 1,
                            QStringLiteral("%1 in an unused column; fields 17 and 18 are 0")
                                .arg(quoted(content.mid(fieldStart, semi - fieldStart))));
            }
            table.cell[size_t(line - 1)][size_t(field)] = v;
            ++field;
            fieldStart = semi + 1;
        }
        if (field < kColumns) {
            reader.fail(line, field + 1,
                        QStringLiteral("missing; a line has %1 fields, this one %2")
                            .arg(kColumns)
                            .arg(field));
        }
    }
    if (line < kRows) {
        reader.fail(line + 1, 0,
                    QStringLiteral("missing; a results table has %1 lines, this file %2")
                        .arg(kRows)
                        .arg(line));
    }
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
