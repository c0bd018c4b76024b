/*
 * Turns free text into one word: "a  b" gives "a_b".
 */
#include "report/spice_model_name.h"

namespace bjtreport {

QString spiceModelName(const QString& name) {
    QString n = name.simplified();
    n.replace(' ', '_');
    return n.isEmpty() ? QStringLiteral("QFIT") : n;
}

}  // namespace bjtreport
