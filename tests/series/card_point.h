#pragma once
// A transistor card's own figures at an operating point of the test circuit, the truth a
// part measured on the simulated board is held to; and the cards of parts that cannot get
// there.

#include <QString>
#include <QtGlobal>
#include <string>
#include <utility>

#include "device/transistor.h"
#include "sim/model_card.h"
#include "sim/operating_point.h"

namespace cards {

inline device::TransistorParams cardOf(const QString& text) {
    device::TransistorParams p;
    std::string error;
    if (!bjtsim::parseModelCard(text.toStdString(), &p, &error)) qFatal("card: %s", error.c_str());
    return p;
}

// The same part put in the socket with collector and emitter swapped.
inline device::TransistorParams backwards(device::TransistorParams p) {
    std::swap(p.bf, p.br);
    std::swap(p.nf, p.nr);
    std::swap(p.vaf, p.var);
    std::swap(p.ikf, p.ikr);
    std::swap(p.ise, p.isc);
    std::swap(p.ne, p.nc);
    std::swap(p.re, p.rc);
    return p;
}

// Nothing in the socket: no current flows however the part is driven.
inline device::TransistorParams emptySocket() {
    device::TransistorParams p;
    p.is = 1e-100;
    p.br = 1e-6;
    return p;
}

// The test circuit (330 ohm, 56 kohm) solved with the drives found by bisection, the collector
// drive for the VCE inside the base drive for the IC: the card's own VBE (at the base node,
// as the board reads it) and IB there.
inline bjtsim::OperatingPoint cardAt(const device::TransistorParams& t, double icA, double vce) {
    constexpr double kRc = 330.0;
    constexpr double kRb = 56000.0;
    auto atVce = [&](double vi) {
        double lo = vce, hi = 60.0;
        bjtsim::OperatingPoint op;
        for (int k = 0; k < 100; ++k) {
            const double vu = 0.5 * (lo + hi);
            op = bjtsim::solveOperatingPoint(t, kRc, kRb, vu, vi);
            (op.vce < vce ? lo : hi) = vu;
        }
        return op;
    };
    double lo = 0.0, hi = 60.0;
    bjtsim::OperatingPoint op;
    for (int k = 0; k < 100; ++k) {
        const double vi = 0.5 * (lo + hi);
        op = atVce(vi);
        (op.ic < icA ? lo : hi) = vi;
    }
    return op;
}

}  // namespace cards
