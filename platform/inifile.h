#pragma once
// An INI profile file with private-profile semantics: section and key names match without
// regard to case, values are trimmed and lose one pair of enclosing quotes (single or
// double), the first occurrence wins. The file is kept as bytes: writing changes only the
// line of the key written (or adds one), and every other byte stays as it was, whatever its
// encoding and line ends; an added line ends in CRLF when the file has one, else in LF.
//
// Each write saves the file at once and atomically (a temporary file beside it, then a
// rename), so a crash while saving leaves the old file or the new one, never a broken one.
// Only where the folder is read-only but the file is writable is the file overwritten in
// place; a crash in the middle of that can leave a mixture (see overwriteInPlace).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace platform {

class IniFile {
public:
    // A profile file is a few short sections; anything larger is not read.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // Reads the file now. A missing file, and anything that is no regular file of at most
    // kMaxFileSize bytes (a FIFO, a device, a folder, a huge file) or cannot be read, reads as
    // empty, without blocking and without a message.
    explicit IniFile(const QString& path);

    QString FileName() const { return path_; }
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // The keys of the section, each once in the order of its first line, with the value
    // that ReadString gives for it.
    QList<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    // A value that is no whole number (StrToInt) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Raises EIniFileException "Unable to write to %s" with the file's full path, also when
    // something is at the path that was not read (it would be lost): a FIFO, a device, a
    // folder, a file too large or unreadable.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    struct Entry {
        QString section, key, value;
    };
    // Writes the entries in order, as WriteString would one after another, but saves once:
    // the file gets all of them or, when the save fails (raising as WriteString does), none.
    void WriteStrings(const QList<Entry>& entries);

private:
    struct Line {
        qsizetype start = 0;   // offset of the line's text in bytes_
        qsizetype length = 0;  // its text, without the line end
        qsizetype next = 0;    // offset after its line end
        enum Kind : quint8 { Other, Blank, Section, Key } kind = Other;
        QString name;  // of a section or a key
    };
    struct Location {
        int sectionLine = -1;  // index of the "[section]" line, -1 when absent
        int keyLine = -1;      // index of the key's line, -1 when absent
        int sectionEnd = -1;   // index after the section's last non-blank line
    };
    void index();
    void classify(Line* line) const;
    QString text(const Line& line) const;
    QString value(int line) const;
    Location find(const QString& section, const QString& key) const;
    // The file with lines added before line `at` (at the end when it is the line count).
    QByteArray withLinesAt(int at, const QList<QByteArray>& added) const;
    // The file with the key's line written.
    QByteArray withString(const QString& section, const QString& key, const QString& value) const;
    void save(const QByteArray& bytes) const;

    QString path_;
    bool overwritable_ = true;  // false when something is there that was not read
    QByteArray bytes_;
    QList<Line> lines_;
    QByteArray lineEnd_ = "\n";
};

}  // namespace platform
