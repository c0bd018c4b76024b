#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "errors.h"
#include "format.h"
#include "strtoint.h"

namespace platform {
namespace {

bool sectionName(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QChar('['))) return false;
    const int close = t.indexOf(QChar(']'));
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool keyValue(const QString& line, QString* key, QString* value) {
    const int eq = line.indexOf(QChar('='));
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

IniFile::IniFile(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (bytes.contains("\r\n")) lineEnd_ = QStringLiteral("\r\n");
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(QChar('\n'));
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
}

IniFile::Location IniFile::find(const QString& section, const QString& key) const {
    Location at;
    for (int i = 0; i < lines_.size(); ++i) {
        QString name;
        if (sectionName(lines_[i], &name)) {
            if (at.sectionLine >= 0) break;  // the first matching section has ended
            if (same(name, section)) at.sectionLine = i, at.sectionEnd = i + 1;
            continue;
        }
        if (at.sectionLine < 0) continue;
        if (!lines_[i].trimmed().isEmpty()) at.sectionEnd = i + 1;
        QString k, v;
        if (at.keyLine < 0 && keyValue(lines_[i], &k, &v) && same(k, key)) at.keyLine = i;
    }
    return at;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const Location at = find(section, key);
    QString k, v;
    if (at.keyLine >= 0 && keyValue(lines_[at.keyLine], &k, &v)) return v;
    return defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return StrToIntDef(ReadString(section, key, QString()), defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QStringList lines = lines_;
    const Location at = find(section, key);
    const QString entry = key + QChar('=') + value;
    if (at.keyLine >= 0) {
        lines[at.keyLine] = entry;
    } else if (at.sectionLine >= 0) {
        lines.insert(at.sectionEnd, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
        lines.append(QChar('[') + section + QChar(']'));
        lines.append(entry);
    }
    save(lines);
    lines_ = lines;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::save(const QStringList& lines) const {
    QSaveFile file(path_);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = (lines.join(lineEnd_) + lineEnd_).toUtf8();
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok) throw EIniFileException(Format("Unable to write to %s", path_));
}

}  // namespace platform
