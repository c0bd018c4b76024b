#include "sim/model_card.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "device/spice_parameters.h"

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

// The rest of a manufacturer's card, read as numbers and left out of a DC circuit: charge and
// capacitance, noise, the current-dependent base resistance, the temperature coefficients of
// the resistances, the substrate, and the level.
const char* const kIgnored[] = {"cje",  "vje",      "pe",   "mje",  "me",   "cjc",  "vjc",  "pc",
                                "mjc",  "mc",       "xcjc", "cjs",  "ccs",  "vjs",  "ps",   "mjs",
                                "ms",   "tf",       "xtf",  "vtf",  "itf",  "ptf",  "tr",   "fc",
                                "kf",   "af",       "irb",  "rbm",  "trb1", "trb2", "trm1", "trm2",
                                "tre1", "tre2",     "trc1", "trc2", "iss",  "ns",   "nk",   "level",
                                "vceo", "icrating", "vbo",  "bv",   "ibv"};

// Names whose value is text, not a number (a vendor's name, a part type), taken as they are.
const char* const kText[] = {"mfg", "type"};

bool listed(const char* const* begin, const char* const* end, const std::string& name) {
    for (auto it = begin; it != end; ++it)
        if (name == *it) return true;
    return false;
}

// A card as pasted from a file: "*" comment lines dropped, "+" continuation lines joined.
std::string joinLines(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '*') line.clear();
        if (first != std::string::npos && line[first] == '+') line[first] = ' ';
        out += line + ' ';
        at = end + 1;
    }
    return out;
}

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

bool parseModelCard(const std::string& text, device::TransistorParams* p, std::string* error) {
    std::string body = joinLines(text);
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
    // "IS = 1e-14", as some vendors space it.
    for (size_t eq = body.find('='); eq != std::string::npos; eq = body.find('=', eq + 1)) {
        while (eq > 0 && body[eq - 1] == ' ') body.erase(--eq, 1);
        while (eq + 1 < body.size() && body[eq + 1] == ' ') body.erase(eq + 1, 1);
    }

    device::TransistorParams result = *p;
    bool any = false;
    std::vector<std::string> seen;
    size_t at = 0;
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
        const device::SpiceParameter* limit = device::spiceParameter(name);
        const bool ignored = !limit && listed(std::begin(kIgnored), std::end(kIgnored), name);
        const bool textOnly = !limit && listed(std::begin(kText), std::end(kText), name);
        if (!limit && !ignored && !textOnly) {
            std::string known;
            for (const device::SpiceParameter& k : device::spiceParameters())
                known += std::string(known.empty() ? "" : " ") + k.name;
            *error = "unknown parameter " + upper(name) + " (known: " + known +
                     ", and a card's capacitances and others, ignored)";
            return false;
        }
        for (const std::string& s : seen)
            if (s == name) {
                *error = upper(name) + " is given twice";
                return false;
            }
        seen.push_back(name);
        any = true;
        if (textOnly) continue;
        double v = 0;
        if (!parseNumber(item.substr(eq + 1), &v)) {
            *error = upper(name) + "='" + item.substr(eq + 1) + "' is not a number";
            return false;
        }
        if (ignored) continue;
        if (!(limit->zeroSwitchesOff && v == 0.0) && !(v >= limit->low && v <= limit->high)) {
            *error = upper(name) + "=" + item.substr(eq + 1) + " is out of range (" +
                     shortNumber(limit->low) + " to " + shortNumber(limit->high) +
                     (limit->zeroSwitchesOff ? ", or 0 for none)" : ")");
            return false;
        }
        result.*(limit->field) = v;
        if (name == "tnom") result.vt = device::thermalVoltage(v);
    }
    if (!any) {
        *error = "no parameters given";
        return false;
    }
    *p = result;
    return true;
}

}  // namespace bjtsim
