/*
 * Turns the report's JSON keys into Italian table headings by looking them up in two constant
 * tables, one for the columns of the per-step table and one for the rows of the model table. The
 * two functions are independent, and each builds its table once, on its first call.
 */
#include "reportwin/table_titles.h"

#include <QHash>

namespace reportwin {

// Keys match exactly. A sigma needs its own entry here, since "vaf_sigma_V" ends in its unit and
// not in the suffix that modelRowTitle strips.
QString stepColumnTitle(const QString& key) {
    static const QHash<QString, QString> titles{
        {"step", "passo"},
        {"base_duty", "duty base"},
        {"ib_mA", "IB/mA"},
        {"vbe_V", "VBE/V"},
        {"active", "attiva diretta"},
        {"ic_mA", "IC/mA"},
        {"hfe", "hFE"},
        {"vaf_V", "VAF/V"},
        {"vaf_sigma_V", "σ VAF/V"},
        {"early_r2", "r² Early"},
        {"early_rms_mA", "rms Early/mA"},
        {"flat_points", "punti piatti"},
        {"flat_points_left_out", "punti esclusi"},
        {"vce_sat_V", "VCE(sat)/V"},
        {"reason", "motivo"},
        {"heating_K", "riscaldamento/K"},
    };
    return titles.value(key, key);
}

QString modelRowTitle(const QString& key) {
    static const QHash<QString, QString> titles{
        {"fitted", "adattati"},
        {"defaults", "predefiniti"},
        {"method", "metodo"},
        {"points", "punti"},
        {"saturated_points", "punti saturi"},
        {"vbe_points", "punti VBE"},
        {"chi2_per_dof", "chi²/gdl"},
        {"vbe_rms_mV", "VBE rms/mV"},
        {"vbe_worst_mV", "VBE peggiore/mV"},
        {"ic_rms_pct", "IC rms/%"},
        {"ic_worst_pct", "IC peggiore/%"},
        {"heating", "riscaldamento"},
        {"table_fit", "modello della tabella"},
        {"reason", "motivo"},
        {"warnings", "avvisi"},
    };
    static const QString kSigma = QStringLiteral("_sigma");
    // Comes before the lookup, so a sigma keeps the raw key after the sign: "BF_sigma" loses its
    // last six characters and gives "σ BF".
    if (key.endsWith(kSigma)) return QStringLiteral("σ ") + key.chopped(kSigma.size());
    return titles.value(key, key);
}

}  // namespace reportwin
