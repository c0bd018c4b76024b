#pragma once
// A temporary folder of a test's (or a benchmark's) own, removed with everything in it when the
// folder goes, so that no test depends on the working folder or on another test's files.
//
// The program's configuration file is bjt.ini beside its executable. makeProgramLiveHere() puts
// the program's executable in this folder, so that iniPath() is the file it reads and writes;
// writeIni() writes that file with a "Ports" section naming the test's pseudo-terminal, linked
// at boardPath(), as COM1. The hooks a folder sets are undone, in reverse order, when it goes.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <utility>
#include <vector>

#include "platform/app_path.h"

class TestFolder {
public:
    // Aborts the test program when no temporary folder can be made: nothing could run.
    TestFolder() {
        if (!dir_.isValid())
            qFatal("cannot make a temporary folder: %s", qPrintable(dir_.errorString()));
    }
    ~TestFolder() {
        for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // Always true: a folder that could not be made ended the program.
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Where the test links its board's pseudo-terminal.
    QString boardPath() const { return filePath(QStringLiteral("board")); }
    // The program's executable and configuration file, once the program lives here.
    QString programPath() const { return filePath(QStringLiteral("bjt")); }
    QString iniPath() const { return filePath(QStringLiteral("bjt.ini")); }

    // The program's executable path is programPath() until the folder goes (needs the platform
    // library).
    void makeProgramLiveHere() {
        platform::setExecutableFilePathForTests(programPath());
        atExit([] { platform::setExecutableFilePathForTests(QString()); });
    }
    // Runs undo when the folder goes: for a test hook set for the folder's life.
    void atExit(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

    // Writes the configuration file anew: a "Ports" section naming the given devices as COM1,
    // COM2 and on (the test's board alone unless told), then the extra lines. False when the
    // file cannot be written.
    bool writeIni(const QString& extra = QString()) const {
        return writeIni(QStringList{boardPath()}, extra);
    }
    bool writeIni(const QStringList& ports, const QString& extra) const {
        QString text = QStringLiteral("[Ports]\n");
        for (int n = 0; n < ports.size(); ++n)
            text += QStringLiteral("COM%1=%2\n").arg(n + 1).arg(ports[n]);
        return writeFile(QStringLiteral("bjt.ini"), (text + extra).toUtf8());
    }
    // The configuration of a board connected on COM1, as the program stores it.
    bool writeConnectedIni() const {
        return writeIni(QStringLiteral("[ArduSerCom]\nComPort=1\nOpened=1\n"));
    }

    // Writes a file of the folder anew; false when it cannot be written.
    bool writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(filePath(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir dir_;
    std::vector<std::function<void()>> undo_;
};
