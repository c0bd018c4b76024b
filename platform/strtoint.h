#pragma once
// The string-to-integer conversion for whole numbers typed by the user or read from the
// configuration file: optional leading blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$", "0x" or "0X", running to the end of the text. A decimal
// value must fit 32 bits signed; a hexadecimal one may use all 32 bits ($FFFFFFFF is -1).

#include <QString>
#include <optional>

namespace platform {

std::optional<int> tryStrToInt(const QString& text);

// Raises EConvertError "'%s' is not a valid integer value" with the text.
int StrToInt(const QString& text);

int StrToIntDef(const QString& text, int defaultValue);

}  // namespace platform
