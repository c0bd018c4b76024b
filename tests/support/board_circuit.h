#pragma once
// The circuit of an in-process simulated board from bjt-board-sim's own options ("--supply",
// "4.95", "--model", CARD, ...), so that a test's board reads as the command line that would
// start the same board. An option the board does not take ends the test program.

#include <QStringList>
#include <string>

#include "sim/circuit_options.h"

inline bjtsim::CircuitParams boardCircuit(const QStringList& args) {
    bjtsim::CircuitParams p;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        std::string why;
        const std::string name = args[i].toStdString(), value = args[i + 1].toStdString();
        bjtsim::OptionResult r = bjtsim::parseCircuitOption(name, value, &p, &why);
        if (r == bjtsim::OptionResult::NotMine)
            r = bjtsim::parseBoardCircuitOption(name, value, &p, &why);
        if (r != bjtsim::OptionResult::Taken) qFatal("option %s: %s", name.c_str(), why.c_str());
    }
    return p;
}
