// The name a `.model` line carries, the same for the table's model and the Gummel-Poon fit's.
#pragma once

#include <QString>

namespace bjtreport {

// Blanks trimmed, those inside made '_'; "QFIT" when blank.
QString spiceModelName(const QString& name);

}  // namespace bjtreport
