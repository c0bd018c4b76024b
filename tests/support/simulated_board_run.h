#pragma once
// One run of the program on the simulated board: the windows in a TestFolder of their own, the
// board on the test's pty as COM1, both on the fast test clock, the port open. The caller keeps
// both and ends the run by resetting the fixture before the board, as a user closes the program
// before unplugging.

#include <QtTest>
#include <memory>

#include "platform/tick_count.h"
#include "sim/circuit_model.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"

// Call from a test function (or init()): a port that did not open fails it there.
inline void startOnSimulatedBoard(double speed, const bjtsim::CircuitParams& circuit,
                                  std::unique_ptr<AppFixture>* app,
                                  std::unique_ptr<bjtsim::PtyBoard>* board) {
    platform::setTickSpeedForTests(speed);
    *app = std::make_unique<AppFixture>();
    (*app)->writeConnectedIni();
    bjtsim::PtyBoardOptions options;
    options.linkPath = (*app)->boardPath().toStdString();
    options.timeScale = speed;
    options.circuit = circuit;
    *board = std::make_unique<bjtsim::PtyBoard>(options);
    (*app)->createWindows();
    QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
}
