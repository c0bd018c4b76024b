/*
 * One table drives the rest: lookup by name scans it, the default card is filled through its
 * member pointers, and its format and decimals decide how a value prints. modelLine builds on the
 * lookup and the printing.
 */
#include "device/spice_parameters.h"

#include <cctype>
#include <charconv>

namespace device {

// At 27 C, 300.15 K, this gives about 0.02586 V.
double thermalVoltage(double celsius) {
    constexpr double kBoltzmann = 1.380649e-23, kCharge = 1.602176634e-19;
    return kBoltzmann * (celsius + 273.15) / kCharge;
}

const std::vector<SpiceParameter>& spiceParameters() {
    // The ranges are those the operating-point solver is safe in and a small-signal NPN can
    // have; SPICE's 0 for VAF, VAR, IKF, IKR, ISE and ISC means none (infinite or off).
    using P = TransistorParams;
    // Built once and kept until the program ends, so pointers to its entries, as in CardValue,
    // stay valid.
    static const std::vector<SpiceParameter> table = {
        {"IS", &P::is, 1e-16, "A", 1e-18, 1e-9, false, 'e', 4},
        {"BF", &P::bf, 100.0, "", 1.0, 1e4, false, 'f', 2},
        {"NF", &P::nf, 1.0, "", 0.5, 3.0, false, 'f', 4},
        {"VAF", &P::vaf, 0.0, "V", 1.0, 1e4, true, 'f', 2},
        {"IKF", &P::ikf, 0.0, "A", 1e-5, 10.0, true, 'e', 4},
        {"ISE", &P::ise, 0.0, "A", 1e-20, 1e-8, true, 'e', 4},
        {"NE", &P::ne, 1.5, "", 0.5, 4.0, false, 'f', 4},
        {"BR", &P::br, 1.0, "", 0.01, 1e3, false, 'f', 4},
        {"NR", &P::nr, 1.0, "", 0.5, 3.0, false, 'f', 4},
        {"VAR", &P::var, 0.0, "V", 0.5, 1e4, true, 'f', 2},
        {"IKR", &P::ikr, 0.0, "A", 1e-6, 10.0, true, 'e', 4},
        {"ISC", &P::isc, 0.0, "A", 1e-20, 1e-8, true, 'e', 4},
        {"NC", &P::nc, 2.0, "", 0.5, 4.0, false, 'f', 4},
        {"RB", &P::rb, 0.0, "ohm", 0.0, 1e4, true, 'f', 4},
        {"RE", &P::re, 0.0, "ohm", 0.0, 100.0, true, 'f', 4},
        {"RC", &P::rc, 0.0, "ohm", 0.0, 1e3, true, 'f', 4},
        {"XTB", &P::xtb, 0.0, "", -5.0, 10.0, true, 'f', 3},
        {"XTI", &P::xti, 3.0, "", 0.0, 10.0, true, 'f', 3},
        {"EG", &P::eg, 1.11, "eV", 0.5, 2.0, false, 'f', 3},
        {"TNOM", &P::tnomC, 27.0, "C", -55.0, 150.0, true, 'f', 0},
    };
    return table;
}

const SpiceParameter* spiceParameter(const std::string& name) {
    std::string upper = name;
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const SpiceParameter& p : spiceParameters())
        if (upper == p.name) return &p;
    return nullptr;
}

TransistorParams spiceDefaultCard(double tnomC) {
    TransistorParams card;
    // TNOM is in the table too, so this loop writes 27 into tnomC; the caller's temperature must
    // be set after it. vt has no entry and is computed from that temperature.
    for (const SpiceParameter& p : spiceParameters()) card.*(p.field) = p.spiceDefault;
    card.tnomC = tnomC;
    card.vt = thermalVoltage(tnomC);
    return card;
}

std::string printedValue(const SpiceParameter& p, double value) {
    char buf[64];
    // to_chars ignores the locale and writes no terminating null, hence the string built from buf
    // to end. With 'e' and 4 decimals, 1e-16 becomes 1.0000e-16; a value too long for the buffer
    // gives "?".
    const auto [end, ec] = std::to_chars(
        buf, buf + sizeof buf, value,
        p.format == 'e' ? std::chars_format::scientific : std::chars_format::fixed, p.decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string modelLine(const std::string& name, const std::vector<CardValue>& values, double tnomC) {
    std::string line = ".model " + name + " NPN(";
    // Each pair ends in a blank, which also parts the last one from TNOM: name Q1 with IS at 1e-14
    // and 27 C gives ".model Q1 NPN(IS=1.0000e-14 TNOM=27)".
    for (const CardValue& v : values)
        if (v.first) line += v.first->name + ("=" + printedValue(*v.first, v.second)) + ' ';
    // The dereference relies on TNOM staying in the table. Its 0 decimals round the temperature to
    // whole degrees.
    const SpiceParameter& tnom = *spiceParameter("TNOM");
    return line + "TNOM=" + printedValue(tnom, tnomC) + ')';
}

}  // namespace device
