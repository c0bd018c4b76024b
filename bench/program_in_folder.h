#pragma once
// The program's windows in a benchmark: the program "lives" in a TestFolder whose bjt.ini names
// the board's pseudo-terminal as COM1 and reconnects to it at start, as a user's configuration
// would.

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "tests/support/test_folder.h"

namespace bench {

class ProgramInFolder {
public:
    ProgramInFolder() {
        dir_.makeProgramLiveHere();
        dir_.writeConnectedIni();
    }
    ~ProgramInFolder() {
        delete Form2;
        delete FormArduSerCom;
        delete Form1;
    }

    // Where the board's pseudo-terminal is to be linked.
    QString BoardLink() const { return dir_.boardPath(); }

    // Creates the main, link and results windows in the program's order (not the report window);
    // false when the port did not open.
    bool createWindows() {
        Form1 = new TForm1;
        FormArduSerCom = new TFormArduSerCom;
        FormArduSerCom->FormCreate();
        Form2 = new TForm2;
        return FormArduSerCom->AfComPort1->IsOpen();
    }

private:
    TestFolder dir_;
};

}  // namespace bench
