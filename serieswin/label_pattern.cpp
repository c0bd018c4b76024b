#include "serieswin/label_pattern.h"

namespace serieswin {

QString nextLabel(const QString& label) {
    int digits = 0;
    while (digits < label.size() && label.at(label.size() - 1 - digits).isDigit()) ++digits;
    // A run too long for a whole number is a name, not a count.
    if (digits == 0 || digits > 9) return label + QLatin1Char('2');
    const QString head = label.left(label.size() - digits);
    const qlonglong next = label.right(digits).toLongLong() + 1;
    return head + QString::number(next).rightJustified(digits, QLatin1Char('0'));
}

}  // namespace serieswin
