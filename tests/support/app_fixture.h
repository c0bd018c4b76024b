#pragma once
// The program's three windows in a test, each test in a temporary folder of its own: the
// program "lives" there, so its configuration file is that folder's bjt.ini, whose "Ports"
// section names the test's pseudo-terminal as COM1. Error boxes are collected, not shown.

#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/apppath.h"
#include "platform/errorbox.h"

class AppFixture {
public:
    AppFixture() {
        platform::setExecutableFilePathForTests(dir.filePath("bjt"));
        platform::setErrorBoxHookForTests([this](const QString& m) { errors.append(m); });
    }
    ~AppFixture() {
        destroyWindows();
        platform::setErrorBoxHookForTests({});
        platform::setExecutableFilePathForTests(QString());
    }

    QString boardPath() const { return dir.filePath("board"); }
    QString iniPath() const { return dir.filePath("bjt.ini"); }

    // Writes the configuration file: the test board as COM1 and the given extra lines.
    void writeIni(const QString& extra = QString()) {
        QFile f(iniPath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream(&f) << "[Ports]\nCOM1=" << boardPath() << "\n" << extra;
    }
    // The configuration of a board connected on COM1.
    void writeConnectedIni() { writeIni("[ArduSerCom]\nComPort=1\nOpened=1\n"); }

    // Creates the windows in the program's order, the link window restoring its port.
    void createWindows() {
        Form1 = new TForm1;
        FormArduSerCom = new TFormArduSerCom;
        platform::guarded([] { FormArduSerCom->FormCreate(); });
        Form2 = new TForm2;
    }
    void destroyWindows() {
        delete Form2;
        delete FormArduSerCom;
        delete Form1;
        Form2 = nullptr;
        FormArduSerCom = nullptr;
        Form1 = nullptr;
    }

    QTemporaryDir dir;
    QStringList errors;
};
