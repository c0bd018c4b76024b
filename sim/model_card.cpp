#include "sim/model_card.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace bjtsim {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A SPICE number: a real, then an optional scale suffix; letters after it (a unit) are ignored
// as SPICE ignores them. Read with from_chars, which does not follow the C library's locale: a
// Qt program's application object sets that from the environment, and strtod would then stop
// at the '.' of "1.2" under a decimal comma.
bool parseNumber(const std::string& text, double* out) {
    const char* begin = text.data();
    const char* const last = text.data() + text.size();
    if (begin != last && *begin == '+') ++begin;
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, last, v);
    if (ec != std::errc() || end == begin) return false;
    std::string rest = lower(std::string(end, last));
    static const struct {
        const char* suffix;
        double scale;
    } scales[] = {{"meg", 1e6}, {"mil", 25.4e-6}, {"t", 1e12}, {"g", 1e9},   {"k", 1e3},
                  {"m", 1e-3},  {"u", 1e-6},      {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}};
    for (const auto& s : scales) {
        if (rest.rfind(s.suffix, 0) == 0) {
            v *= s.scale;
            rest.erase(0, std::string(s.suffix).size());
            break;
        }
    }
    for (char c : rest)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    *out = v;
    return std::isfinite(v);
}

struct Limit {
    const char* name;
    double TransistorParams::*field;  // null for TNOM
    double low, high;                 // accepted range, inclusive
    bool zeroAllowed;                 // 0 switches the effect off
};

// Ranges the operating-point solver is safe in and a small-signal NPN can have.
const Limit kLimits[] = {
    {"is", &TransistorParams::is, 1e-18, 1e-9, false},
    {"bf", &TransistorParams::bf, 1.0, 1e4, false},
    {"br", &TransistorParams::br, 0.01, 1e3, false},
    {"nf", &TransistorParams::nf, 0.5, 3.0, false},
    {"nr", &TransistorParams::nr, 0.5, 3.0, false},
    {"vaf", &TransistorParams::vaf, 1.0, 1e4, true},
    {"ikf", &TransistorParams::ikf, 1e-5, 10.0, true},
    {"tnom", nullptr, -55.0, 150.0, false},
};

// As "%g" prints it in the C locale, whatever locale the process is in.
std::string shortNumber(double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

double thermalVoltage(double celsius) {
    constexpr double kBoltzmann = 1.380649e-23, kCharge = 1.602176634e-19;
    return kBoltzmann * (celsius + 273.15) / kCharge;
}

bool parseModelCard(const std::string& text, TransistorParams* p, std::string* error) {
    std::string body = text;
    // A whole ".model NAME NPN( ... )" line: keep what is inside the parentheses.
    const std::string low = lower(body);
    const size_t start = low.find_first_not_of(" \t");
    if (start != std::string::npos && low.compare(start, 6, ".model") == 0) {
        const size_t open = low.find('('), close = low.rfind(')');
        const size_t npn = low.find("npn");
        if (npn == std::string::npos || (open != std::string::npos && npn > open)) {
            *error = "the model is not an NPN one";
            return false;
        }
        if (open == std::string::npos || close == std::string::npos || close < open) {
            *error = "a .model line needs its parameters in parentheses";
            return false;
        }
        body = body.substr(open + 1, close - open - 1);
    }
    for (char& c : body)
        if (c == ',' || c == '\t') c = ' ';

    TransistorParams result = *p;
    std::vector<std::string> seen;
    size_t at = 0;
    bool any = false;
    while (at < body.size()) {
        at = body.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        const size_t endOfItem = body.find(' ', at);
        const std::string item = body.substr(at, endOfItem - at);
        at = endOfItem == std::string::npos ? body.size() : endOfItem;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "'" + item + "' is not NAME=VALUE";
            return false;
        }
        const std::string name = lower(item.substr(0, eq));
        const Limit* limit = nullptr;
        for (const Limit& l : kLimits)
            if (name == l.name) limit = &l;
        if (!limit) {
            *error = "unknown parameter " + upper(name) + " (known: IS BF BR NF NR VAF IKF TNOM)";
            return false;
        }
        for (const std::string& s : seen)
            if (s == name) {
                *error = upper(name) + " is given twice";
                return false;
            }
        seen.push_back(name);
        double v = 0;
        if (!parseNumber(item.substr(eq + 1), &v)) {
            *error = upper(name) + "='" + item.substr(eq + 1) + "' is not a number";
            return false;
        }
        if (!(limit->zeroAllowed && v == 0.0) && !(v >= limit->low && v <= limit->high)) {
            *error = upper(name) + "=" + item.substr(eq + 1) + " is out of range (" +
                     shortNumber(limit->low) + " to " + shortNumber(limit->high) +
                     (limit->zeroAllowed ? ", or 0 for none)" : ")");
            return false;
        }
        if (limit->field)
            result.*(limit->field) = v;
        else
            result.vt = thermalVoltage(v);
        any = true;
    }
    if (!any) {
        *error = "no parameters given";
        return false;
    }
    *p = result;
    return true;
}

}  // namespace bjtsim
