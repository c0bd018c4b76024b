#pragma once
// Files as a test compares them: a file's bytes, and a file written whole.

#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes; "<missing PATH>" when it cannot be read, which no file of a test holds.
inline QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll()
                                       : QByteArray("<missing " + path.toUtf8() + ">");
}

// Writes the file anew with exactly these bytes; false when it cannot.
inline bool put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
