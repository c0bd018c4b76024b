#pragma once
// What the board link window should restore from a configuration file, worked out apart from
// the INI class: a file larger than a profile file reads as missing; else the first
// "[ArduSerCom]" section (its name without regard to case, blanks around it ignored) up to the
// next section line, the first line of each key in it, the value trimmed and without one
// pair of enclosing quotes; a value that is no whole number gives the key table's default
// (port 0, not open).
// And a generator of random configuration files that put every rule to the test.

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

#include "fuzz/strtoint_model.h"
#include "platform/inifile.h"

namespace config {

struct Restored {
    int comNumber = 0;
    bool opened = false;
};

inline QString withoutQuotes(const QString& v) {
    const bool quoted =
        v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')) && v.endsWith(v[0]);
    return quoted ? v.mid(1, v.size() - 2) : v;
}

inline Restored expectedRestore(const QByteArray& bytes) {
    if (bytes.size() > platform::IniFile::kMaxFileSize) return Restored{};
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::optional<QString> comPort, opened;
    bool inside = false;
    for (const QString& line : text.split(QChar('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QChar('[')) && t.contains(QChar(']'))) {
            if (inside) break;
            inside = t.mid(1, t.indexOf(QChar(']')) - 1)
                         .trimmed()
                         .compare(QStringLiteral("ArduSerCom"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QChar('='));
        if (!inside || eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = withoutQuotes(line.mid(eq + 1).trimmed());
        if (!comPort && key.compare(QStringLiteral("ComPort"), Qt::CaseInsensitive) == 0)
            comPort = value;
        if (!opened && key.compare(QStringLiteral("Opened"), Qt::CaseInsensitive) == 0)
            opened = value;
    }
    Restored r;
    if (comPort)
        if (auto n = model::strToInt(*comPort)) r.comNumber = *n & 0xFFFF;
    if (opened)
        if (auto v = model::strToInt(*opened)) r.opened = *v != 0;
    return r;
}

// Lines of every kind: the section under its own name in any case and spacing, other and
// repeated sections, broken section lines, both keys in any case and spacing with good, bad
// and hostile values, repeated keys, comments, junk bytes (NUL included), huge lines; endings
// LF, CRLF, lone CR or a mixture; and half of the files cut off at a random byte.
class Generator {
public:
    explicit Generator(quint32 seed) : rng_(seed) {}

    QByteArray body() {
        // Mostly LF or CRLF; sometimes a lone CR, which joins the lines into one; sometimes a
        // mixture of the three.
        const int style = pick(7);
        auto eol = [&]() -> QByteArray {
            if (style <= 2) return "\n";
            if (style <= 4) return "\r\n";
            if (style == 5) return "\r";
            return pick(8) ? (pick(2) ? "\n" : "\r\n") : "\r";
        };
        // Most files open with the section, so that its keys are read at all.
        QByteArray out = pick(4) ? "[" + spaced("ArduSerCom") + "]" + eol() : QByteArray();
        const int lines = pick(30);
        for (int i = 0; i < lines; ++i) out += line() + eol();
        if (pick(2)) out.truncate(pick(out.size() + 1));
        return out;
    }

    // Bytes of any value, the INI's own marks among them more often than chance would give.
    QByteArray randomBytes(int maxSize) {
        QByteArray out;
        const int n = pick(maxSize + 1);
        const char marks[] = {'[', ']', '=', '\r', '\n', '\0', ' ', '1', 'x'};
        for (int i = 0; i < n; ++i)
            out += pick(3) ? static_cast<char>(pick(256)) : marks[pick(sizeof marks)];
        return out;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_.bounded(n)); }

    QByteArray spaced(const QByteArray& word) {
        QByteArray w;
        for (char c : word)
            w += pick(2) ? static_cast<char>(QChar::fromLatin1(c).toUpper().toLatin1())
                         : static_cast<char>(QChar::fromLatin1(c).toLower().toLatin1());
        const char* const blanks[] = {"", " ", "  ", "\t"};
        return blanks[pick(4)] + (pick(3) ? word : w) + blanks[pick(4)];
    }

    QByteArray value() {
        if (pick(2)) return "1";  // the port of the board, and open
        static const QByteArray values[] = {"1",
                                            "1",
                                            "0",
                                            "2",
                                            "5",
                                            "16",
                                            "-1",
                                            "0x1",
                                            "0X10",
                                            "$1",
                                            "$10001",
                                            "65537",
                                            "65536",
                                            "2147483647",
                                            "-2147483648",
                                            "2147483648",
                                            "$FFFFFFFF",
                                            "$100000000",
                                            "",
                                            " ",
                                            "true",
                                            "one",
                                            "1 2",
                                            "+",
                                            "-",
                                            "$",
                                            "0x",
                                            "1.0",
                                            QByteArray("1\0", 2),
                                            "\"1\"",
                                            "'1'",
                                            "\"0x1\"",
                                            "'0'",
                                            "\"1",
                                            "\"1'",
                                            "\xd9\xa1",
                                            "\xef\xbc\x91",
                                            "\xff\xfe",
                                            QByteArray(1000, '9'),
                                            QByteArray(999, '0') + "1"};
        return values[pick(sizeof values / sizeof *values)];
    }

    QByteArray line() {
        switch (pick(14)) {
            case 0:
                return "[" + spaced("ArduSerCom") + "]";
            case 1:
                return "";
            case 2:
                return "[" + spaced(pick(2) ? "Ports" : "Other") + "]" + (pick(2) ? "tail" : "");
            case 3:
                return pick(2) ? "[ArduSerCom" : "ArduSerCom]";
            case 4:
            case 5:
            case 6:
            case 7:
                return spaced("ComPort") + "=" + spaced(value());
            case 8:
            case 9:
            case 10:
                return spaced("Opened") + "=" + spaced(value());
            case 11:
                return ";ComPort=1";
            case 12:
                return randomBytes(pick(8) ? 40 : 4000);
            default:
                return "Filler=" + QByteArray(pick(4) ? pick(200) : (1 << 20), 'x');
        }
    }

    QRandomGenerator rng_;
};

}  // namespace config
