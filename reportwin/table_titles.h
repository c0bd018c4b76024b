// The titles the window's tables give the JSON's keys, in the window's language; the keys
// themselves stay the JSON's.
#pragma once

#include <QString>

namespace reportwin {

// The column title of a per-step key ("ib_mA" is "IB/mA"); a key without one keeps its name,
// so that a figure the report adds still has a column.
QString stepColumnTitle(const QString& key);
// The row title of a model key ("chi2_per_dof" is "chi²/gdl", "BF_sigma" is "σ BF"); a
// parameter's own name and a key without a title stay as they are.
QString modelRowTitle(const QString& key);

}  // namespace reportwin
