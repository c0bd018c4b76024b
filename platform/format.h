#pragma once
// The printf-like formatter: "%d", "%6.3f", "%s" and the like, with no thousands separator.

#include <QString>
#include <variant>
#include <vector>

namespace platform {

using FormatArg = std::variant<long long, double, QString>;

// Formats with the given decimal separator in every real number; an argument that does not fit
// its conversion is converted (a whole number for "%f" is taken as real, a real for "%d" is
// truncated, a number for "%s" is written out), a missing one is taken as 0.
QString FormatWith(QChar decimalSeparator, const char* format, const std::vector<FormatArg>& args);

// The user's decimal separator, from the system locale.
QChar userDecimalSeparator();

inline FormatArg toFormatArg(int v) { return static_cast<long long>(v); }
inline FormatArg toFormatArg(unsigned v) { return static_cast<long long>(v); }
inline FormatArg toFormatArg(long v) { return static_cast<long long>(v); }
inline FormatArg toFormatArg(long long v) { return v; }
inline FormatArg toFormatArg(double v) { return v; }
inline FormatArg toFormatArg(const QString& v) { return v; }
inline FormatArg toFormatArg(const char* v) { return QString::fromUtf8(v); }

// The system's Format: FormatWith the decimal separator of the user's regional settings.
template <typename... Args>
QString Format(const char* format, const Args&... args) {
    return FormatWith(userDecimalSeparator(), format, {toFormatArg(args)...});
}

}  // namespace platform
