/*
 * Turns a finished fit into Italian sentences through independent checks that only read it. Each
 * check appends to one list, so the code's order is the sentences' order and one parameter can be
 * named more than once. A fit that is not ok() gives the same empty list as one without findings.
 */
#include "report/fit_warnings.h"

#include <cmath>

namespace bjtreport {
namespace {

QString figure(double v) { return QString::number(v, 'g', 3); }

}  // namespace

QStringList fitWarnings(const GummelPoonFit& f) {
    QStringList w;
    if (!f.ok()) return w;
    // Negated so that a NaN chi^2/dof warns too; a plain > would let it through.
    if (!(f.chi2PerDof <= kPoorFitChi2PerDof))
        w << QStringLiteral(
                 "Il modello non descrive le misure: chi^2/dof = %1, dove un modello "
                 "adatto dà circa 1; i valori stimati non vanno presi come risultato.")
                 .arg(QString::number(f.chi2PerDof, 'f', 2));
    for (const QString& name : f.pastLimit) {
        // NE is held together with ISE, at their defaults; RE, the other name the fit puts here,
        // is held at 0.
        if (name == QLatin1String("NE"))
            w << QStringLiteral(
                "NE è al limite del suo intervallo (da 1 a 4): le misure lo "
                "spingono oltre, e ISE e NE sono tenuti ai valori predefiniti "
                "a scapito dell'accordo con le misure.");
        else
            w << QStringLiteral(
                     "%1 è al limite del suo intervallo (non sotto 0): le misure lo "
                     "spingono oltre, ed è tenuto a 0 a scapito dell'accordo con le "
                     "misure.")
                     .arg(name);
    }
    for (const FittedValue& v : f.values) {
        if (!std::isfinite(v.value) || !std::isfinite(v.sigma)) {
            w << QStringLiteral(
                     "%1 non è determinato dalle misure: la stima non ha un valore "
                     "o un'incertezza finiti.")
                     .arg(QString::fromLatin1(v.name));
            // Going on with a NaN sigma would fail the comparison below and add a second sentence.
            continue;
        }
        // Magnitudes, since XTB can come out negative: -0.5 ± 0.2 passes, 0.5 ± 0.6 warns.
        if (std::fabs(v.sigma) <= std::fabs(v.value)) continue;
        w << QStringLiteral(
                 "%1 = %2 ± %3: l'incertezza supera il valore stesso, le misure non "
                 "lo determinano.")
                 .arg(QString::fromLatin1(v.name), figure(v.value), figure(v.sigma));
    }
    // The bounds themselves pass, a NaN does not; without an NF value nothing is checked.
    if (const FittedValue* nf = f.value("NF");
        nf && !(nf->value >= kPlausibleNfLow && nf->value <= kPlausibleNfHigh))
        w << QStringLiteral(
                 "NF = %1 non è plausibile per un transistor (atteso tra %2 e %3): "
                 "il modello non è affidabile.")
                 .arg(QString::number(nf->value, 'f', 3), figure(kPlausibleNfLow),
                      figure(kPlausibleNfHigh));
    return w;
}

}  // namespace bjtreport
