// NPN transistor: a reduced Gummel-Poon model (transport currents, Early effect on the forward
// current, optional high-injection knee) with the partial derivatives the operating-point solver
// needs. Pure arithmetic, no state.
#pragma once

namespace bjtsim {

struct TransistorParams {
    double is = 1.8e-14;   // transport saturation current, A
    double bf = 300.0;     // ideal forward current gain
    double br = 8.0;       // ideal reverse current gain
    double nf = 1.0;       // forward emission coefficient
    double nr = 1.0;       // reverse emission coefficient
    double vaf = 60.0;     // forward Early voltage, V; 0 turns the Early effect off
    double ikf = 0.0;      // forward knee current, A; 0 turns high injection off
    double vt = 0.025693;  // thermal voltage kT/q at 25 C, V
};

// Terminal currents into the collector and the base, with their partial derivatives with
// respect to VBE and VBC. The emitter current out of the device is ic + ib.
struct TransistorCurrents {
    double ic = 0.0;
    double ib = 0.0;
    double dicDvbe = 0.0;
    double dicDvbc = 0.0;
    double dibDvbe = 0.0;
    double dibDvbc = 0.0;
};

// Finite for junction voltages up to about 15 V (the exponentials are not limited); the solver
// keeps its brackets well inside that.
TransistorCurrents npnCurrents(const TransistorParams& p, double vbe, double vbc);

}  // namespace bjtsim
