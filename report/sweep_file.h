// One results text or measurement record read and analysed, as bjt-report reads each file it
// is given; the program's report window reads the same way.
#pragma once

#include <QByteArray>
#include <QString>

#include "report/sweep.h"

namespace bjtreport {

// The sweep in `text`, a record (told by its first line) or the results text, with its
// figures; `fileName` names it in messages, legends and the model's name. A text that is
// neither throws ParseError naming the file, the line and the field.
Sweep readSweep(const QByteArray& text, const QString& fileName);

}  // namespace bjtreport
