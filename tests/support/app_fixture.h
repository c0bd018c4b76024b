#pragma once
// The program's main, link and results windows in a test (not the report window), each test
// in a TestFolder of its own: the program "lives" there, so its configuration file is that
// folder's bjt.ini, whose "Ports" section names the test's pseudo-terminal as COM1. Error
// boxes are collected, not shown.
//
// Each fixture is one run of the program: createWindows() starts from what a fresh start of the
// program has (an empty results table), and the fixture's end puts the tick count back on real
// time, whatever speed or clock the test ran it on.

#include <QStringList>
#include <optional>

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/error_box.h"
#include "platform/tick_count.h"
#include "tests/support/test_folder.h"

class AppFixture {
public:
    AppFixture() {
        dir.makeProgramLiveHere();
        platform::setErrorBoxHookForTests([this](const QString& m) { errors.append(m); });
        // "Analisi 2" at a low collector drive asks first; unless a test says otherwise the
        // answer is to run it, and the question is kept.
        analyser::setLowDriveQuestionHookForTests([this](const QString& q) {
            questions.append(q);
            return runAtLowCollectorDrive;
        });
    }
    ~AppFixture() {
        destroyWindows();
        platform::setErrorBoxHookForTests({});
        analyser::setLowDriveQuestionHookForTests({});
        platform::setTickSourceForTests({});
        platform::setTickSpeedForTests(1.0);
    }

    QString boardPath() const { return dir.boardPath(); }
    QString iniPath() const { return dir.iniPath(); }

    // Writes the configuration file: the test board as COM1 and the given extra lines.
    void writeIni(const QString& extra = QString()) { dir.writeIni(extra); }
    // The configuration of a board connected on COM1.
    void writeConnectedIni() { dir.writeConnectedIni(); }

    // Creates the windows in the program's order, the link window restoring its port; the
    // link window's controls and the results window's memo are then made, as their first
    // showing makes them, from what the start left.
    void createWindows() {
        createWindowsAsAtStart();
        FormArduSerCom->makeWindow();
        Form2->makeWindow();
    }
    // The same, the link window's controls and the memo not made yet, as the program starts.
    void createWindowsAsAtStart() {
        ResultTable = {};
        Form1 = new TForm1;
        FormArduSerCom = new TFormArduSerCom;
        // As the program's start connects them: the calibration the link window reads from the
        // configuration file in its creation handler, or stores later, reaches the main window.
        QObject::connect(FormArduSerCom, &TFormArduSerCom::calibrationChanged, Form1,
                         [](std::optional<sweep::CircuitCalibration> calibration, bool use) {
                             Form1->setCalibration(calibration);
                             Form1->setUseCalibrationForReadouts(use);
                         });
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

    TestFolder dir;
    QStringList errors;
    QStringList questions;
    bool runAtLowCollectorDrive = true;
};
