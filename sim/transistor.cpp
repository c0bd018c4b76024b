#include "sim/transistor.h"

#include <cmath>

namespace bjtsim {

TransistorCurrents npnCurrents(const TransistorParams& p, double vbe, double vbc) {
    const double ef = std::exp(vbe / (p.nf * p.vt));
    const double er = std::exp(vbc / (p.nr * p.vt));
    const double iF = p.is * (ef - 1.0);
    const double iR = p.is * (er - 1.0);
    const double diF = p.is * ef / (p.nf * p.vt);
    const double diR = p.is * er / (p.nr * p.vt);

    // Base charge: q1 carries the Early effect (the collector junction's reverse bias widens the
    // neutral base), q2 the forward high-injection roll-off.
    double q1 = 1.0;
    double dq1Dvbc = 0.0;
    if (p.vaf > 0.0) {
        // Kept away from the pole at vbc = vaf, which no sane bias reaches.
        const double den = 1.0 - vbc / p.vaf;
        if (den > 0.05) {
            q1 = 1.0 / den;
            dq1Dvbc = q1 * q1 / p.vaf;
        } else {
            q1 = 20.0;
        }
    }
    double qb = q1;
    double dqbDvbe = 0.0;
    double dqbDvbc = dq1Dvbc;
    if (p.ikf > 0.0) {
        const double q2 = iF / p.ikf;
        const double root = std::sqrt(std::fmax(1.0 + 4.0 * q2, 1e-300));
        qb = 0.5 * q1 * (1.0 + root);
        dqbDvbe = q1 * diF / (p.ikf * root);
        dqbDvbc = 0.5 * dq1Dvbc * (1.0 + root);
    }

    const double ict = (iF - iR) / qb;
    TransistorCurrents c;
    c.ic = ict - iR / p.br;
    c.ib = iF / p.bf + iR / p.br;
    c.dicDvbe = diF / qb - ict / qb * dqbDvbe;
    c.dicDvbc = -diR / qb - ict / qb * dqbDvbc - diR / p.br;
    c.dibDvbe = diF / p.bf;
    c.dibDvbc = diR / p.br;
    return c;
}

}  // namespace bjtsim
