#pragma once
// An INI profile file with private-profile semantics: section and key names match without
// regard to case, values are trimmed, the first occurrence wins. Writing changes only the key
// written and keeps every other line; each write saves the file at once and atomically (a
// temporary file beside it, then a rename), so a crash while saving leaves the old file or
// the new one, never a broken one.

#include <QString>
#include <QStringList>

namespace platform {

class IniFile {
public:
    // Reads the file now; a missing or unreadable file reads as empty.
    explicit IniFile(const QString& path);

    QString FileName() const { return path_; }
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // A value that is no whole number (StrToInt) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Raises EIniFileException "Unable to write to %s" with the file's full path.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    struct Location {
        int sectionLine = -1;  // index of the "[section]" line, -1 when absent
        int keyLine = -1;      // index of the key's line, -1 when absent
        int sectionEnd = -1;   // index after the section's last non-blank line
    };
    Location find(const QString& section, const QString& key) const;
    void save(const QStringList& lines) const;

    QString path_;
    QStringList lines_;
    QString lineEnd_ = QStringLiteral("\n");
};

}  // namespace platform
