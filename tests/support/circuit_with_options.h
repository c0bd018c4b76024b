#pragma once
// The simulated board's circuit with command-line options applied, as bjt-board-sim reads them.

#include <QStringList>
#include <QtGlobal>
#include <string>

#include "sim/circuit_options.h"

// Each name and value pair of args applied to p, in order; an option the board refuses ends
// the test with its reason.
inline bjtsim::CircuitParams circuitWithOptions(const QStringList& args,
                                                bjtsim::CircuitParams p = {}) {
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
