/*
 * Reads and rewrites an INI file held as raw bytes, with an index of its lines laid over them.
 * Reads find a line through the index and decode its value only then; writes build the new bytes
 * from the old ones, save them and index again. The offsets in lines_ hold only for the bytes_
 * they were made from, so every change of bytes_ must be followed by index().
 */
#include "platform/inifile.h"

#include <QFileInfo>
#include <QSet>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/save_file.h"
#include "platform/small_file.h"
#include "platform/strtoint.h"

namespace platform {
namespace {

// The first ']' ends the name and whatever follows it is ignored: "[ a ] x" gives "a".
bool sectionName(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QChar('['))) return false;
    const int close = t.indexOf(QChar(']'));
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". A line "=x" counts as
// a key line with an empty name.
bool keyValue(const QString& line, QString* key, QString* value) {
    const int eq = line.indexOf(QChar('='));
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// As the Windows profile functions read a value: one pair of enclosing quotes goes.
QString unquoted(const QString& value) {
    // The size test keeps a value that is a single quote mark as it is: the mark would otherwise
    // count as both ends of a pair.
    if (value.size() >= 2 && (value.front() == QChar('"') || value.front() == QChar('\'')) &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

// The path is made absolute here, so a later change of the working directory does not redirect a
// write. Only a refused read blocks writing; a missing file can still be created.
IniFile::IniFile(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {
    overwritable_ = readSmallFile(path_, kMaxFileSize, &bytes_) != SmallFileRead::Refused;
    index();
}

// Rebuilds the index from bytes_. For "a=1" ended by CRLF at offset 0, length is 3 and next is 5.
// A last line without a line end has next equal to start + length, which withLinesAt relies on.
void IniFile::index() {
    lines_.clear();
    for (qsizetype at = 0; at < bytes_.size();) {
        qsizetype newline = bytes_.indexOf('\n', at);
        Line line;
        line.start = at;
        if (newline < 0) {
            line.length = bytes_.size() - at;
            line.next = bytes_.size();
        } else {
            line.length = newline - at;
            // CRLF, and every CR before it: a value written anew keeps the line's own end.
            while (line.length > 0 && bytes_[at + line.length - 1] == '\r') --line.length;
            line.next = newline + 1;
        }
        classify(&line);
        lines_.append(line);
        at = line.next;
    }
    lineEnd_ = bytes_.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
}

void IniFile::classify(Line* line) const {
    // Most lines of a large file are plain ASCII with neither mark: no need to decode them.
    bool ascii = true, marks = false, blank = true;
    for (qsizetype i = line->start; i < line->start + line->length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes_[i]);
        ascii = ascii && c < 0x80;
        marks = marks || c == '[' || c == '=';
        blank = blank && (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r');
    }
    // A line with a non-ASCII byte is decoded even without a mark, since it may consist of Unicode
    // spaces alone and so be blank.
    if (ascii && !marks) {
        line->kind = blank ? Line::Blank : Line::Other;
        return;
    }
    const QString t = text(*line);
    QString value;
    // The section test comes first, so "[a=b]" is a section, while "[a=b" lacks the bracket and
    // becomes a key named "[a".
    if (sectionName(t, &line->name))
        line->kind = Line::Section;
    else if (t.trimmed().isEmpty())
        line->kind = Line::Blank;
    else
        line->kind = keyValue(t, &line->name, &value) ? Line::Key : Line::Other;
}

QString IniFile::text(const Line& line) const {
    return QString::fromUtf8(bytes_.constData() + line.start, line.length);
}

// The line must be one of kind Key; the value is parsed from its text again because the index
// stores only the name.
QString IniFile::value(int line) const {
    QString k, v;
    keyValue(text(lines_[line]), &k, &v);
    return unquoted(v);
}

// One pass finds the section, its end and the key. The lines "[A]", "x=1", blank, "[B]" give
// sectionEnd 2 for A, so a new key goes before the blank line that separates the sections.
IniFile::Location IniFile::find(const QString& section, const QString& key) const {
    Location at;
    for (int i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Section) {
            if (at.sectionLine >= 0) break;  // the first matching section has ended
            if (same(line.name, section)) at.sectionLine = i, at.sectionEnd = i + 1;
            continue;
        }
        if (at.sectionLine < 0) continue;
        if (line.kind != Line::Blank) at.sectionEnd = i + 1;
        if (at.keyLine < 0 && line.kind == Line::Key && same(line.name, key)) at.keyLine = i;
    }
    return at;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const Location at = find(section, key);
    return at.keyLine >= 0 ? value(at.keyLine) : defaultValue;
}

QList<std::pair<QString, QString>> IniFile::ReadSectionValues(const QString& section) const {
    const Location at = find(section, QString());
    QList<std::pair<QString, QString>> entries;
    if (at.sectionLine < 0) return entries;
    QSet<QString> seen;
    for (int i = at.sectionLine + 1; i < at.sectionEnd; ++i) {
        const Line& line = lines_[i];
        if (line.kind != Line::Key || line.name.isEmpty()) continue;
        const QString folded = line.name.toCaseFolded();
        // Keeps the first of repeated keys, the same line that find() would choose. Case is folded
        // because the set compares exactly.
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        entries.append({line.name, value(i)});
    }
    return entries;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return StrToIntDef(ReadString(section, key, QString()), defaultValue);
}

// Builds a new array and leaves bytes_ alone, so a failed save has nothing to undo here. Adding
// "y=2" after a last line "x=1" that has no line end first ends that line; otherwise the two would
// join as "x=1y=2".
QByteArray IniFile::withLinesAt(int at, const QList<QByteArray>& added) const {
    QByteArray insert;
    qsizetype offset = bytes_.size();
    if (at < lines_.size()) {
        offset = lines_[at].start;
    } else if (!lines_.isEmpty() &&
               lines_.last().next == lines_.last().start + lines_.last().length) {
        insert = lineEnd_;  // the last line had no line end
    }
    for (const QByteArray& line : added) insert += line + lineEnd_;
    return QByteArray(bytes_).insert(offset, insert);
}

QByteArray IniFile::withString(const QString& section, const QString& key,
                               const QString& value) const {
    const Location at = find(section, key);
    const QByteArray entry = (key + QChar('=') + value).toUtf8();
    QByteArray bytes;
    // Replaces the line's text but not its line end. The whole text goes, so "X = 1" becomes "x=2"
    // when the caller writes the key "x".
    if (at.keyLine >= 0) {
        bytes =
            QByteArray(bytes_).replace(lines_[at.keyLine].start, lines_[at.keyLine].length, entry);
    } else if (at.sectionLine >= 0) {
        bytes = withLinesAt(at.sectionEnd, {entry});
    } else {
        QList<QByteArray> added;
        // The empty entry becomes a blank line before the new section, left out when the file is
        // empty or already ends in a blank line.
        if (!lines_.isEmpty() && lines_.last().kind != Line::Blank) added.append(QByteArray());
        added << (QChar('[') + section + QChar(']')).toUtf8() << entry;
        bytes = withLinesAt(int(lines_.size()), added);
    }
    return bytes;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray bytes = withString(section, key, value);
    // Saved before bytes_ changes: if this raises, the object still matches what it held before.
    save(bytes);
    bytes_ = bytes;
    index();
}

void IniFile::WriteStrings(const QList<Entry>& entries) {
    const QByteArray before = bytes_;
    for (const Entry& e : entries) {
        // Each entry must be indexed before the next is placed: two keys for a new section would
        // otherwise each add their own "[section]" line.
        bytes_ = withString(e.section, e.key, e.value);
        index();
    }
    try {
        save(bytes_);
    } catch (...) {
        // The entries were applied in memory before the save, so a failure puts back both the
        // bytes and their index before passing the error on.
        bytes_ = before;
        index();
        throw;
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::save(const QByteArray& bytes) const {
    bool ok = overwritable_;
    const QFileInfo file(path_);
    // Follows a link to the real file, since the folder tested below must be the one holding that
    // file. A missing file has no canonical path, hence the fallback.
    const QString target = file.exists() ? file.canonicalFilePath() : path_;
    if (ok && file.isFile() && file.isWritable() &&
        !QFileInfo(QFileInfo(target).absolutePath()).isWritable()) {
        // No temporary file can go beside it: the file itself is all there is to write.
        ok = overwriteInPlace(target, bytes, kMaxFileSize);
    } else if (ok) {
        QString reason;  // the message names the file alone
        ok = replaceFileWhole(path_, bytes, QIODevice::NotOpen, &reason);
    }
    if (!ok) throw EIniFileException(Format("Unable to write to %s", path_));
}

}  // namespace platform
