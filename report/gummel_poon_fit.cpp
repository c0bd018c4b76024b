#include "report/gummel_poon_fit.h"

#include "device/spice_parameters.h"
#include "report/fit_observations.h"
#include "report/gummel_poon_parameters.h"
#include "report/gummel_poon_starts.h"
#include "report/gummel_poon_steps.h"
#include "report/spice_model_name.h"

namespace bjtreport {

GummelPoonFit fitGummelPoon(const Record& r, double is, double bf, double nf, double vaf) {
    using namespace gummelpoon;
    GummelPoonFit out;
    out.card = spiceDefaults();
    if (!(is > 0 && bf > 0 && nf > 0 && vaf > 0)) return out;
    Groups g;
    g.levels = roundingKept(r);
    std::vector<Observation> obs = observations(r, g.levels);
    std::vector<size_t> used;
    for (size_t i = 0; i < obs.size(); ++i)
        if (obs[i].used) used.push_back(i);
    if (used.size() < 12) return out;

    const std::vector<Eigen::VectorXd> starts = startsFromTable(obs, used, is, bf, nf, vaf);
    Solution s = fitForwardActive(obs, used, starts, g, out.pastLimit);
    fitSelfHeating(obs, used, g, s);
    // The forward points' own chi^2/dof, before BR's points join them: it scales their sigmas.
    out.forwardChi2PerDof = s.chi2 / s.dof;
    fitReverseGain(obs, used, g, s);
    summarise(out, obs, used, s, g);
    return out;
}

QString spiceModelLine(const GummelPoonFit& f, const QString& name) {
    const QString n = spiceModelName(name);
    if (!f.ok())
        return QStringLiteral("* nessun modello: le misure non hanno punti in zona attiva diretta");
    std::vector<device::CardValue> card;
    for (const FittedValue& v : f.values)
        card.emplace_back(device::spiceParameter(v.name), v.value);
    return QString::fromStdString(device::modelLine(n.toStdString(), card, f.card.tnomC));
}

}  // namespace bjtreport
