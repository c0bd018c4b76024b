// StrToInt and StrToIntDef on any text, held against the plain model of the rule: the same
// number or the conversion error with its exact message; and every int written in decimal or
// in hexadecimal reads back as itself.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/strtoint_model.h"
#include "platform/errors.h"
#include "platform/strtoint.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

void check(const QString& text) {
    const std::optional<int> expected = model::strToInt(text);
    const int fallback = expected ? ~*expected : 12345;
    if (platform::StrToIntDef(text, fallback) != expected.value_or(fallback))
        fail("StrToIntDef differs from the model", text);
    try {
        const int got = platform::StrToInt(text);
        if (!expected) fail("StrToInt accepted a text that is no whole number", text);
        if (got != *expected) fail("StrToInt gave another number than the model", text);
    } catch (const platform::EConvertError& e) {
        if (expected) fail("StrToInt refused a whole number", text);
        if (e.message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            fail("StrToInt raised another message", text);
    }
}

void checkRoundTrip(int32_t v) {
    const auto bits = static_cast<uint32_t>(v);
    const QString texts[] = {QString::number(v), QStringLiteral("  ") + QString::number(v),
                             QStringLiteral("$") + QString::number(bits, 16),
                             QStringLiteral("0X") + QString::number(bits, 16).toUpper()};
    for (const QString& t : texts)
        if (platform::StrToIntDef(t, ~v) != v) fail("a written number did not read back", t);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    check(QString::fromUtf8(chars, static_cast<qsizetype>(size)));
    check(QString::fromLatin1(chars, static_cast<qsizetype>(size)));
    // Raw UTF-16 reaches every QChar, lone surrogates included.
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    check(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
    if (size >= 4) {
        int32_t v;
        std::memcpy(&v, data, sizeof v);
        checkRoundTrip(v);
    }
    return 0;
}
