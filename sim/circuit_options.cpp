/*
 * Turns option name and value pairs into fields of CircuitParams. Two parsers share the number
 * helpers, and each answers NotMine for a name it does not know, so a caller can offer an option
 * to one and then the other. Numeric values are parsed into locals and stored only once they pass
 * their range check. The parameters have to be complete before a CircuitModel is built from them,
 * since it copies them.
 */
#include "sim/circuit_options.h"

#include <charconv>

#include "sim/model_card.h"

namespace bjtsim {
namespace {

// from_chars: the same whatever the C library's locale.
bool number(const std::string& s, double* v) {
    // The whole text must be consumed: "1e3" passes, while "5V", "+5" and an empty string fail.
    // For "5V" *v has already become 5 by the time the rest is refused, so callers pass a local
    // variable.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && end == s.data() + s.size() && end != s.data();
}

// A number within [low, high] into *v, or Bad with *error naming the option and `wanted`.
OptionResult boundedNumber(const std::string& name, const std::string& value, double low,
                           double high, const char* wanted, double* v, std::string* error) {
    double x = 0;
    // from_chars also accepts "nan" and "inf". The negated range test refuses both, since NaN
    // fails every comparison and infinity exceeds the upper bound.
    if (!number(value, &x) || !(x >= low && x <= high)) {
        *error = "bad " + name + ": " + wanted;
        return OptionResult::Bad;
    }
    *v = x;
    return OptionResult::Taken;
}

}  // namespace

// A const pointer at namespace scope is local to its source file by default; the extern
// declaration in the included header is what makes these two texts visible elsewhere.
const char* const kBoardCircuitOptionsHelp =
    "  --supply V      the board's supply: its converter's reference and its PWM's high\n"
    "                  level, volts (default 5.0)\n"
    "  --bandgap V     the chip's internal reference that channel 14 reads against the\n"
    "                  supply, volts (default 1.100)\n"
    "  --socket-resistor ce:OHM|be:OHM  a resistor in the socket in place of the\n"
    "                  transistor: collector to emitter (base open) or base to emitter\n"
    "                  (collector open), as a calibration of RC or RB uses\n";

const char* const kCircuitOptionsHelp =
    "  --model CARD    the transistor: SPICE parameters or a whole .model NPN card\n"
    "                  (Gummel-Poon DC; capacitances and the like ignored; default a BC547B)\n"
    "  --thermal RTH,TAU  self-heating by the transistor's dissipation: K/W, seconds\n"
    "  --ambient C     room temperature, deg C (default 25)\n"
    "  --adc-noise input|output|none  converter noise: 0.5 count RMS before rounding\n"
    "                  (default), +-1 count added to the rounded count, or none\n"
    "  --rc OHM        the circuit's true collector resistor, ohm (default 330)\n"
    "  --rb OHM        the circuit's true base resistor, ohm (default 56000)\n";

OptionResult parseBoardCircuitOption(const std::string& name, const std::string& value,
                                     CircuitParams* p, std::string* error) {
    if (name == "--supply") {
        // The supply scales the PWM level and the converter alike, so VU and VI counts stay put
        // while the bandgap count moves: 1.100 V reads 225 at 5.0 V and 341 at 3.3 V, before
        // noise.
        return boundedNumber(name, value, 1.8, 5.5, "volts from 1.8 to 5.5 wanted", &p->supply,
                             error);
    }
    if (name == "--bandgap") {
        return boundedNumber(name, value, 0.5, 1.5, "volts from 0.5 to 1.5 wanted", &p->bandgap,
                             error);
    }
    if (name == "--socket-resistor") {
        const char* const wanted = "ce:OHM or be:OHM wanted, ohms from 1 to 1e7";
        // A value shorter than three characters gives a shorter string here and fails the
        // comparison, so substr(3) below cannot run past the end. "ce:" alone leaves an empty
        // number, which is refused.
        const std::string where = value.substr(0, 3);
        if (where != "ce:" && where != "be:") {
            *error = "bad " + name + ": " + wanted;
            return OptionResult::Bad;
        }
        double ohms = 0;
        const OptionResult r = boundedNumber(name, value.substr(3), 1.0, 1e7, wanted, &ohms, error);
        if (r != OptionResult::Taken) return r;
        // The part and its resistance change together, after the number has passed: "be:4700" sets
        // ResistorBE and 4700 ohms.
        p->socket = where == "ce:" ? SocketPart::ResistorCE : SocketPart::ResistorBE;
        p->socketOhms = ohms;
        return OptionResult::Taken;
    }
    return OptionResult::NotMine;
}

OptionResult parseCircuitOption(const std::string& name, const std::string& value, CircuitParams* p,
                                std::string* error) {
    if (name == "--model") {
        std::string why;
        if (!parseModelCard(value, &p->transistor, &why)) {
            *error = "bad --model: " + why;
            return OptionResult::Bad;
        }
        return OptionResult::Taken;
    }
    if (name == "--thermal") {
        const size_t comma = value.find(',');
        double rth = 0, tau = 0;
        // The missing comma must be tested first, because npos + 1 wraps to 0. A second comma
        // lands in the TAU text and makes it fail. RTH may be 0, which turns heating off, but TAU
        // must be positive, as the model divides by it. With "200,5", a steady 10 mW warms the
        // junction by 2 K with a 5 s time constant.
        if (comma == std::string::npos || !number(value.substr(0, comma), &rth) ||
            !number(value.substr(comma + 1), &tau) || !(rth >= 0.0 && rth <= 5000.0) ||
            !(tau > 0.0 && tau <= 3600.0)) {
            *error = "bad --thermal: RTH,TAU wanted, K/W 0 to 5000 and seconds above 0";
            return OptionResult::Bad;
        }
        p->thermalRth = rth;
        p->thermalTau = tau;
        return OptionResult::Taken;
    }
    if (name == "--ambient") {
        double c = 0;
        if (!number(value, &c) || !(c >= -55.0 && c <= 150.0)) {
            *error = "bad --ambient: deg C from -55 to 150 wanted";
            return OptionResult::Bad;
        }
        p->ambientC = c;
        return OptionResult::Taken;
    }
    if (name == "--adc-noise") {
        if (value == "input") {
            // Setting the flag again lets a later "input" or "output" undo an earlier "none".
            p->noise = true;
            p->noiseAt = AdcNoise::Input;
        } else if (value == "output") {
            p->noise = true;
            p->noiseAt = AdcNoise::Output;
        } else if (value == "none") {
            // noiseAt can keep its value, as the model looks at it only while noise is on.
            p->noise = false;
        } else {
            *error = "bad --adc-noise: input, output or none";
            return OptionResult::Bad;
        }
        return OptionResult::Taken;
    }
    // Resistors below these would let the drives short the PWM pins; above, the solver's
    // currents vanish below its resolution.
    if (name == "--rc")
        return boundedNumber(name, value, 10.0, 1e6, "ohms from 10 to 1e6 wanted", &p->rc, error);
    // At the upper bound, a 5 V drive still gives up to 50 nA of base current.
    if (name == "--rb")
        return boundedNumber(name, value, 100.0, 1e8, "ohms from 100 to 1e8 wanted", &p->rb, error);
    return OptionResult::NotMine;
}

}  // namespace bjtsim
