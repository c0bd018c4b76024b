#include "platform/format.h"

#include <QLocale>
#include <cctype>
#include <string>

namespace platform {
namespace {

// "%s" with its flags, width and precision, counted in characters. The text goes in whole:
// handed to asprintf as a C string it would end at its first NUL character.
QString printText(const std::string& directive, QString text) {
    size_t i = 1;
    bool left = false;
    for (; i < directive.size() && std::string("-+ 0#").find(directive[i]) != std::string::npos;
         ++i)
        left = left || directive[i] == '-';
    int width = 0;
    for (; i < directive.size() && isdigit(static_cast<unsigned char>(directive[i])); ++i)
        width = width * 10 + (directive[i] - '0');
    if (i < directive.size() && directive[i] == '.') {
        int precision = 0;
        for (++i; i < directive.size() && isdigit(static_cast<unsigned char>(directive[i])); ++i)
            precision = precision * 10 + (directive[i] - '0');
        text.truncate(precision);
    }
    return left ? text.leftJustified(width) : text.rightJustified(width);
}

// The directive, checked by the caller to be one conversion with its flags, width and precision,
// is the user's format, not a literal; the argument is converted to the type it names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// QString::asprintf always writes '.', whatever the C library's locale says.
QString printOne(const std::string& directive, const FormatArg& arg) {
    const char conversion = directive.back();
    if (std::string("diuxX").find(conversion) != std::string::npos) {
        long long v = 0;
        if (auto p = std::get_if<long long>(&arg)) v = *p;
        if (auto p = std::get_if<double>(&arg)) v = static_cast<long long>(*p);
        std::string withLength = directive;
        withLength.insert(withLength.size() - 1, "ll");
        return QString::asprintf(withLength.c_str(), v);
    }
    if (std::string("feEgG").find(conversion) != std::string::npos) {
        double v = 0;
        if (auto p = std::get_if<double>(&arg)) v = *p;
        if (auto p = std::get_if<long long>(&arg)) v = static_cast<double>(*p);
        return QString::asprintf(directive.c_str(), v);
    }
    if (conversion == 's') {
        QString text;
        if (auto p = std::get_if<QString>(&arg)) text = *p;
        if (auto p = std::get_if<long long>(&arg)) text = QString::number(*p);
        if (auto p = std::get_if<double>(&arg)) text = QString::number(*p);
        return printText(directive, text);
    }
    return QString::fromStdString(directive);
}
#pragma GCC diagnostic pop

}  // namespace

QChar userDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar('.') : point.at(0);
}

QString FormatWith(QChar decimalSeparator, const char* format, const std::vector<FormatArg>& args) {
    QString out;
    size_t next = 0;
    const std::string f(format);
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            size_t j = f.find('%', i);
            if (j == std::string::npos) j = f.size();
            out += QString::fromUtf8(f.data() + i, static_cast<int>(j - i));
            i = j - 1;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += QChar('%');
            ++i;
            continue;
        }
        // %[flags][width][.precision]conversion
        size_t j = i + 1;
        while (j < f.size() && std::string("-+ 0#").find(f[j]) != std::string::npos) ++j;
        while (j < f.size() && (isdigit(static_cast<unsigned char>(f[j])) || f[j] == '.')) ++j;
        if (j >= f.size()) {
            out += QString::fromUtf8(f.data() + i);
            break;
        }
        const std::string directive = f.substr(i, j - i + 1);
        const FormatArg arg = next < args.size() ? args[next] : FormatArg(0LL);
        ++next;
        QString piece = printOne(directive, arg);
        const char conversion = f[j];
        if (std::string("feEgG").find(conversion) != std::string::npos && decimalSeparator != '.')
            piece.replace(QChar('.'), decimalSeparator);
        out += piece;
        i = j;
    }
    return out;
}

}  // namespace platform
