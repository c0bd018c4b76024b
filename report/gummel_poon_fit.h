// A Gummel-Poon DC model fitted to every forward-active point of a measurement record by
// Levenberg-Marquardt (Eigen's), BR then to its saturated points with the rest held, with the
// one-sigma uncertainty of each value, and the junction's self-heating fitted beside it as a
// first-order thermal RC driven by the measured dissipation. Pure arithmetic on parsed points:
// a record without enough of them gives a fit that is not ok(), never an exception.
#pragma once

#include <QString>

#include "report/gummel_poon_result.h"
#include "report/record.h"

namespace bjtreport {

// Starts from a first guess of IS, BF, NF and VAF (the table's fit) and fits the rest.
GummelPoonFit fitGummelPoon(const Record& r, double is, double bf, double nf, double vaf);

// ".model NAME NPN(IS=... BF=... ...)" with the fitted set.
QString spiceModelLine(const GummelPoonFit& f, const QString& name);

}  // namespace bjtreport
