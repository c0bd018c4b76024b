#include "sim/circuit_options.h"

#include <charconv>

#include "sim/model_card.h"

namespace bjtsim {
namespace {

// from_chars: the same whatever the C library's locale.
bool number(const std::string& s, double* v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && end == s.data() + s.size() && end != s.data();
}

}  // namespace

const char* const kCircuitOptionsHelp =
    "  --model CARD    the transistor: SPICE parameters or a whole .model NPN card\n"
    "                  (Gummel-Poon DC; capacitances and the like ignored; default a BC547B)\n"
    "  --thermal RTH,TAU  self-heating by the transistor's dissipation: K/W, seconds\n"
    "  --ambient C     room temperature, deg C (default 25)\n"
    "  --adc-noise input|output|none  converter noise: 0.5 count RMS before rounding\n"
    "                  (default), +-1 count added to the rounded count, or none\n";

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
            p->noise = true;
            p->noiseAt = AdcNoise::Input;
        } else if (value == "output") {
            p->noise = true;
            p->noiseAt = AdcNoise::Output;
        } else if (value == "none") {
            p->noise = false;
        } else {
            *error = "bad --adc-noise: input, output or none";
            return OptionResult::Bad;
        }
        return OptionResult::Taken;
    }
    return OptionResult::NotMine;
}

}  // namespace bjtsim
