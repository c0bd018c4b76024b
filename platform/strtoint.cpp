/*
 * Parses text to a 32-bit integer in one pass. tryStrToInt does the work and reports failure as an
 * empty optional, which StrToInt turns into an exception and StrToIntDef into the caller's
 * default.
 */
#include "platform/strtoint.h"

#include <cstdint>

#include "platform/errors.h"
#include "platform/format.h"

namespace platform {

std::optional<int> tryStrToInt(const QString& text) {
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QChar(' ')) ++i;
    bool negative = false;
    if (i < n && (text[i] == QChar('+') || text[i] == QChar('-'))) {
        negative = text[i] == QChar('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QChar('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QChar('0') &&
               (text[i + 1] == QChar('x') || text[i + 1] == QChar('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n) return std::nullopt;
    unsigned long long value = 0;
    // The limit bounds the magnitude, before the sign is applied: -2147483648 parses, 2147483648
    // does not.
    const unsigned long long limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so the next multiplication starts from at most 32 bits and
        // cannot overflow, however long the text.
        if (value > limit) return std::nullopt;
    }
    const auto bits = static_cast<uint32_t>(value);
    // Unsigned negation avoids signed overflow: 0x80000000 negates to itself, giving -2147483648.
    return static_cast<int>(negative ? 0u - bits : bits);
}

int StrToInt(const QString& text) {
    if (auto v = tryStrToInt(text)) return *v;
    throw EConvertError(Format("'%s' is not a valid integer value", text));
}

int StrToIntDef(const QString& text, int defaultValue) {
    return tryStrToInt(text).value_or(defaultValue);
}

}  // namespace platform
