#pragma once
// The program's windows in a benchmark: the program "lives" in a temporary folder whose
// bjt.ini names the board's pseudo-terminal as COM1 and reconnects to it at start, as a
// user's configuration would.

#include <QFile>
#include <QTemporaryDir>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/apppath.h"

namespace bench {

class ProgramInFolder {
public:
    ProgramInFolder() {
        platform::setExecutableFilePathForTests(dir_.filePath("bjt"));
        QFile ini(dir_.filePath("bjt.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QString("[Ports]\nCOM1=%1\n[ArduSerCom]\nComPort=1\nOpened=1\n")
                      .arg(BoardLink())
                      .toUtf8());
    }
    ~ProgramInFolder() {
        delete Form2;
        delete FormArduSerCom;
        delete Form1;
    }

    // Where the board's pseudo-terminal is to be linked.
    QString BoardLink() const { return dir_.filePath("board"); }

    // Creates the three windows in the program's order; false when the port did not open.
    bool createWindows() {
        Form1 = new TForm1;
        FormArduSerCom = new TFormArduSerCom;
        FormArduSerCom->FormCreate();
        Form2 = new TForm2;
        return FormArduSerCom->AfComPort1->IsOpen();
    }

private:
    QTemporaryDir dir_;
};

}  // namespace bench
