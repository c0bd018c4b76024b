/*
 * Finds a fitted value by exact, case-sensitive name.
 */
#include "report/gummel_poon_result.h"

#include <QByteArray>

namespace bjtreport {

const FittedValue* GummelPoonFit::value(const char* n) const {
    for (const FittedValue& v : values)
        if (qstrcmp(v.name, n) == 0) return &v;
    // Held parameters such as ISE may be absent, so callers must check.
    return nullptr;
}

}  // namespace bjtreport
