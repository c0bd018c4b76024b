// One results text or measurement record read and analysed, as bjt-report reads each file it
// is given; the program's report window reads the same way.
#pragma once

#include <QByteArray>
#include <QString>

#include "report/record.h"
#include "report/sweep.h"

namespace bjtreport {

// The sweep in `text`, a record (told by its first line) or the results text, with its
// figures; `fileName` names it in messages, legends and the model's name. A text that is
// neither throws ParseError naming the file, the line and the field. A record's counts are
// converted with its own circuit, less what `circuit` gives in its place.
Sweep readSweep(const QByteArray& text, const QString& fileName,
                const CircuitOverride& circuit = {});

// The sweep read and analysed as readSweep does it, but a record's Gummel-Poon model left out
// (not ok()): what can be shown at once, the fit being the slow part.
Sweep readSweepData(const QByteArray& text, const QString& fileName,
                    const CircuitOverride& circuit = {});
// The Gummel-Poon model readSweep gives a record read by readSweepData; a fit that is not ok()
// for a results text. Touches nothing shared, so it may run on any thread.
GummelPoonFit fitSweepModel(const Sweep& sweep);

}  // namespace bjtreport
