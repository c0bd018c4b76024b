// NPN transistor: SPICE's Gummel-Poon DC model (transport currents with base charge from the
// Early voltages and the knee currents, the two recombination diodes), with the partial
// derivatives the operating-point solver needs, and SPICE's temperature laws. The series
// resistances RB, RE and RC are the operating point's to solve. Pure arithmetic, no state.
#pragma once

#include <limits>

namespace device {

// A model card. The currents and gains are those at tnomC; atTemperature() gives the card at
// another junction temperature. A 0 switches VAF, VAR, IKF, IKR, ISE and ISC off, as in SPICE.
struct TransistorParams {
    double is = 1.8e-14;  // transport saturation current, A
    double bf = 300.0;    // ideal forward current gain
    double br = 8.0;      // ideal reverse current gain
    double nf = 1.0;      // forward emission coefficient
    double nr = 1.0;      // reverse emission coefficient
    double vaf = 60.0;    // forward Early voltage, V
    double var = 0.0;     // reverse Early voltage, V
    double ikf = 0.0;     // forward knee current, A
    double ikr = 0.0;     // reverse knee current, A
    double ise = 0.0;     // base-emitter recombination saturation current, A
    double ne = 1.5;      // its emission coefficient
    double isc = 0.0;     // base-collector recombination saturation current, A
    double nc = 2.0;      // its emission coefficient
    double rb = 0.0;      // base, emitter and collector series resistances, ohm
    double re = 0.0;
    double rc = 0.0;
    double xtb = 0.0;      // temperature exponent of the gains
    double xti = 3.0;      // temperature exponent of IS
    double eg = 1.11;      // band gap, eV
    double tnomC = 25.0;   // temperature the card was measured at, deg C
    double vt = 0.025693;  // thermal voltage kT/q at tnomC, V
};

// The card at a junction temperature in deg C: IS, BF, BR, ISE and ISC moved by SPICE's laws
// (XTI, EG, XTB, NE, NC), vt and tnomC set to that temperature. At tnomC itself the card comes
// back unchanged.
TransistorParams atTemperature(const TransistorParams& card, double celsius);

// What a junction temperature makes of SPICE's laws for cards of one EG, XTI and TNOM, apart
// from each card's own values: a fit that moves many cards to the same temperatures works it
// out once per temperature. The card it gives is the same, to the bit, as atTemperature's.
// One made by default fits no card.
struct TemperatureStep {
    double celsius = std::numeric_limits<double>::quiet_NaN();  // what it was worked out for
    double tnomC = 25.0, eg = 1.11, xti = 3.0;
    double vt = 0.0, ratlog = 0.0, factlog = 0.0, isFactor = 1.0;
};
TemperatureStep temperatureStep(const TransistorParams& card, double celsius);
// Whether `step` was worked out for this card's EG, XTI and TNOM at `celsius`.
bool stepFits(const TemperatureStep& step, const TransistorParams& card, double celsius);
// `card` at the step's temperature; the card unchanged at its own.
TransistorParams atTemperature(const TransistorParams& card, const TemperatureStep& step);

// The same card, the gain's factor and ISE's kept in `kept` for the XTB and NE they were
// worked out for: a fit that moves one value at a time works them out again only when it
// moves one of those two.
struct KeptTemperatureStep {
    TemperatureStep step;
    double xtb = std::numeric_limits<double>::quiet_NaN(), bfactor = 1.0;
    double ne = std::numeric_limits<double>::quiet_NaN(), iseFactor = 1.0;
};
TransistorParams atTemperature(const TransistorParams& card, KeptTemperatureStep& kept);

// Terminal currents into the collector and the base, with their partial derivatives with
// respect to VBE and VBC (the internal junctions). The emitter current out of the device is
// ic + ib.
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

// How one terminal current moves with the card's values, the junction voltages held: its
// partial derivative with respect to each (per ampere, per volt, or per unit of the gain or
// emission coefficient). A value switched off (0) has none.
struct CardSlopes {
    double is = 0.0, bf = 0.0, br = 0.0, nf = 0.0, ise = 0.0, ne = 0.0, vaf = 0.0, ikf = 0.0;
    double vt = 0.0;  // the thermal voltage, which a temperature moves with the values
};
struct TransistorSlopes {
    CardSlopes ic, ib;
};
// Those of npnCurrents' ic and ib at the same card and voltages: a fit takes its Jacobian from
// them at the cost of one evaluation rather than one per parameter. Exact where the model is
// smooth; at the pole guard of the Early factor (no sane bias reaches it) the factor is held.
TransistorSlopes npnSlopes(const TransistorParams& p, double vbe, double vbc);

}  // namespace device
