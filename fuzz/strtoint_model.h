#pragma once
// A second, deliberately plain reading of the whole-number rule, to hold StrToInt against:
// blanks, an optional sign, then "$" or 0x/0X and hex digits, or decimal digits, to the end of
// the text. A decimal magnitude fits 32 bits signed (2^31 with a minus sign), a hexadecimal
// one 32 bits unsigned, and the result wraps to 32 bits. Nothing but ASCII counts as a digit.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace model {

inline std::optional<int> strToInt(const QString& text) {
    std::string s;
    for (QChar c : text) {
        if (c.unicode() > 0x7F) return std::nullopt;
        s += static_cast<char>(c.unicode());
    }
    s.erase(0, s.find_first_not_of(' '));
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    bool hex = false;
    for (const char* mark : {"$", "0x", "0X"})
        if (s.rfind(mark, 0) == 0) {
            hex = true;
            s.erase(0, std::string(mark).size());
            break;
        }
    if (s.empty() ||
        s.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return std::nullopt;
    s.erase(0, s.find_first_not_of('0'));
    // Longer than the widest value even before parsing: no need to parse at all.
    if (s.size() > (hex ? 8u : 10u)) return std::nullopt;
    const uint64_t magnitude = s.empty() ? 0 : std::stoull(s, nullptr, hex ? 16 : 10);
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    if (magnitude > limit) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

}  // namespace model
