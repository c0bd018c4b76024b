#include "device/transistor.h"

#include <cmath>

#include "device/spice_parameters.h"

namespace device {
namespace {

struct Diode {
    double i = 0.0;
    double g = 0.0;
};

// SPICE's junction diode: the exponential, and below -3 n vt a cubic tail that goes smoothly to
// -is, as the simulator's own so that reverse-biased junctions agree with it. Inlined: the fit
// evaluates the model a few hundred thousand times, and the call costs as much as the sums.
[[gnu::always_inline]] inline Diode diode(double is, double nvt, double v) {
    if (is == 0.0) return {};
    if (v >= -3.0 * nvt) {
        const double e = std::exp(v / nvt);
        return {is * (e - 1.0), is * e / nvt};
    }
    double a = 3.0 * nvt / (v * M_E);
    a = a * a * a;
    return {-is * (1.0 + a), is * 3.0 * a / v};
}

[[gnu::always_inline]] inline double inverseOrZero(double x) { return x > 0.0 ? 1.0 / x : 0.0; }

}  // namespace

TemperatureStep temperatureStep(const TransistorParams& card, double celsius) {
    TemperatureStep s;
    s.celsius = celsius;
    s.tnomC = card.tnomC;
    s.eg = card.eg;
    s.xti = card.xti;
    if (celsius == card.tnomC) return s;
    const double t = celsius + 273.15, tnom = card.tnomC + 273.15;
    s.vt = thermalVoltage(celsius);
    s.ratlog = std::log(t / tnom);
    s.factlog = (t / tnom - 1.0) * card.eg / s.vt + card.xti * s.ratlog;
    s.isFactor = std::exp(s.factlog);
    return s;
}

bool stepFits(const TemperatureStep& step, const TransistorParams& card, double celsius) {
    return step.celsius == celsius && step.tnomC == card.tnomC && step.eg == card.eg &&
           step.xti == card.xti;
}

TransistorParams atTemperature(const TransistorParams& card, const TemperatureStep& step) {
    // Exactly the card at its own temperature, thermal voltage included.
    if (step.celsius == card.tnomC) return card;
    TransistorParams p = card;
    p.vt = step.vt;
    p.tnomC = step.celsius;
    const double bfactor = std::exp(step.ratlog * card.xtb);
    p.is = card.is * step.isFactor;
    p.bf = card.bf * bfactor;
    p.br = card.br * bfactor;
    // A diode switched off stays off, whatever its law would give.
    p.ise = card.ise != 0.0 ? card.ise * std::exp(step.factlog / card.ne) / bfactor : card.ise;
    p.isc = card.isc != 0.0 ? card.isc * std::exp(step.factlog / card.nc) / bfactor : card.isc;
    return p;
}

TransistorParams atTemperature(const TransistorParams& card, KeptTemperatureStep& kept) {
    const TemperatureStep& step = kept.step;
    if (step.celsius == card.tnomC) return card;
    if (!(kept.xtb == card.xtb)) {
        kept.xtb = card.xtb;
        kept.bfactor = std::exp(step.ratlog * card.xtb);
    }
    if (!(kept.ne == card.ne)) {
        kept.ne = card.ne;
        kept.iseFactor = std::exp(step.factlog / card.ne);
    }
    TransistorParams p = card;
    p.vt = step.vt;
    p.tnomC = step.celsius;
    const double bfactor = kept.bfactor;
    p.is = card.is * step.isFactor;
    p.bf = card.bf * bfactor;
    p.br = card.br * bfactor;
    p.ise = card.ise != 0.0 ? card.ise * kept.iseFactor / bfactor : card.ise;
    p.isc = card.isc != 0.0 ? card.isc * std::exp(step.factlog / card.nc) / bfactor : card.isc;
    return p;
}

TransistorParams atTemperature(const TransistorParams& card, double celsius) {
    return atTemperature(card, temperatureStep(card, celsius));
}

TransistorCurrents npnCurrents(const TransistorParams& p, double vbe, double vbc) {
    const Diode be = diode(p.is, p.nf * p.vt, vbe);
    const Diode bc = diode(p.is, p.nr * p.vt, vbc);
    const Diode ben = diode(p.ise, p.ne * p.vt, vbe);
    const Diode bcn = diode(p.isc, p.nc * p.vt, vbc);

    // Base charge: q1 carries the Early effects (each junction's reverse bias widens the neutral
    // base), q2 high injection.
    const double ovaf = inverseOrZero(p.vaf), ovar = inverseOrZero(p.var);
    const double oikf = inverseOrZero(p.ikf), oikr = inverseOrZero(p.ikr);
    double q1 = 20.0, dq1Dvbe = 0.0, dq1Dvbc = 0.0;
    const double den = 1.0 - ovaf * vbc - ovar * vbe;
    // Kept away from the pole, which no sane bias reaches.
    if (den > 0.05) {
        q1 = 1.0 / den;
        dq1Dvbe = q1 * q1 * ovar;
        dq1Dvbc = q1 * q1 * ovaf;
    }
    double qb = q1, dqbDvbe = dq1Dvbe, dqbDvbc = dq1Dvbc;
    if (oikf > 0.0 || oikr > 0.0) {
        // Not std::fmax, a call into libm: the comparison gives the same, a NaN included.
        const double sum = 1.0 + 4.0 * (oikf * be.i + oikr * bc.i);
        const double arg = sum > 0.0 ? sum : 0.0;
        const double root = arg > 0.0 ? std::sqrt(arg) : 1.0;
        qb = 0.5 * q1 * (1.0 + root);
        dqbDvbe = q1 * (qb * ovar + oikf * be.g / root);
        dqbDvbc = q1 * (qb * ovaf + oikr * bc.g / root);
        if (den <= 0.05) dqbDvbe = dqbDvbc = 0.0;
    }

    const double ict = (be.i - bc.i) / qb;
    TransistorCurrents c;
    c.ic = ict - bc.i / p.br - bcn.i;
    c.ib = be.i / p.bf + ben.i + bc.i / p.br + bcn.i;
    c.dicDvbe = be.g / qb - ict / qb * dqbDvbe;
    c.dicDvbc = -bc.g / qb - ict / qb * dqbDvbc - bc.g / p.br - bcn.g;
    c.dibDvbe = be.g / p.bf + ben.g;
    c.dibDvbc = bc.g / p.br + bcn.g;
    return c;
}

}  // namespace device
