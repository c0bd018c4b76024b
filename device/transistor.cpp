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

// The diode's current and how it moves with its saturation current, its emission coefficient
// n and the thermal voltage vt (nvt = n vt), the voltage held.
struct DiodeSlopes {
    double i = 0.0, dIs = 0.0, dN = 0.0, dVt = 0.0;
};
DiodeSlopes diodeSlopes(double is, double n, double vt, double v) {
    if (is == 0.0) return {};
    const double nvt = n * vt;
    DiodeSlopes d;
    if (v >= -3.0 * nvt) {
        const double e = std::exp(v / nvt);
        d = {is * (e - 1.0), e - 1.0, -is * e * v / (nvt * n), 0.0};
    } else {
        double a = 3.0 * nvt / (v * M_E);
        a = a * a * a;
        d = {-is * (1.0 + a), -(1.0 + a), -is * 3.0 * a / n, 0.0};
    }
    // n and vt enter only through their product.
    d.dVt = d.dN * n / vt;
    return d;
}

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

TransistorSlopes npnSlopes(const TransistorParams& p, double vbe, double vbc) {
    const DiodeSlopes be = diodeSlopes(p.is, p.nf, p.vt, vbe);
    const DiodeSlopes bc = diodeSlopes(p.is, p.nr, p.vt, vbc);
    const DiodeSlopes ben = diodeSlopes(p.ise, p.ne, p.vt, vbe);

    // The base charge as npnCurrents has it, and its slopes: q1 with VAF, the knee's root with
    // IS, NF and IKF through the transport currents.
    const double ovaf = inverseOrZero(p.vaf), ovar = inverseOrZero(p.var);
    const double oikf = inverseOrZero(p.ikf), oikr = inverseOrZero(p.ikr);
    double q1 = 20.0, dq1Dvaf = 0.0;
    const double den = 1.0 - ovaf * vbc - ovar * vbe;
    if (den > 0.05) {
        q1 = 1.0 / den;
        if (p.vaf > 0.0) dq1Dvaf = -q1 * q1 * vbc * ovaf * ovaf;
    }
    double qb = q1, dqbDis = 0.0, dqbDnf = 0.0, dqbDvt = 0.0, dqbDvaf = dq1Dvaf, dqbDikf = 0.0;
    if (oikf > 0.0 || oikr > 0.0) {
        const double sum = 1.0 + 4.0 * (oikf * be.i + oikr * bc.i);
        const double arg = sum > 0.0 ? sum : 0.0;
        const double root = arg > 0.0 ? std::sqrt(arg) : 1.0;
        qb = 0.5 * q1 * (1.0 + root);
        dqbDvaf = 0.5 * (1.0 + root) * dq1Dvaf;
        if (arg > 0.0) {
            // d root = 2 d(oikf be.i + oikr bc.i) / root
            const double k = q1 / root;
            dqbDis = k * (oikf * be.dIs + oikr * bc.dIs);
            dqbDnf = k * oikf * be.dN;
            dqbDvt = k * (oikf * be.dVt + oikr * bc.dVt);
            if (p.ikf > 0.0) dqbDikf = -k * be.i * oikf * oikf;
        }
    }

    const double ict = (be.i - bc.i) / qb;
    const double perQb = ict / qb;
    TransistorSlopes s;
    s.ic.is = (be.dIs - bc.dIs) / qb - perQb * dqbDis - bc.dIs / p.br;
    s.ic.nf = be.dN / qb - perQb * dqbDnf;
    s.ic.vt = (be.dVt - bc.dVt) / qb - perQb * dqbDvt - bc.dVt / p.br;
    s.ic.br = bc.i / (p.br * p.br);
    s.ic.vaf = -perQb * dqbDvaf;
    s.ic.ikf = -perQb * dqbDikf;
    s.ib.is = be.dIs / p.bf + bc.dIs / p.br;
    s.ib.nf = be.dN / p.bf;
    s.ib.bf = -be.i / (p.bf * p.bf);
    s.ib.br = -bc.i / (p.br * p.br);
    s.ib.ise = ben.dIs;
    s.ib.ne = ben.dN;
    s.ib.vt = be.dVt / p.bf + ben.dVt + bc.dVt / p.br;
    return s;
}

}  // namespace device
