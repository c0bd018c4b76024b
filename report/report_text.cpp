/*
 * Turns the figures of analysed sweeps into an Italian summary for people, JSON for programs and a
 * CSV table. summaryText prints the record's section, the step table, any fit warnings and the
 * model that shownModel picks; sweepJson follows the same choice, so text and JSON describe one
 * model. The decimal separator is a thread-local locale that summaryText and compareText set for
 * their own duration; the JSON functions leave it alone. Figures that are missing arrive as NaN,
 * which num prints as "-" and jnum writes as null.
 */
#include "report/report_text.h"

#include <QJsonArray>
#include <QLocale>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "device/spice_parameters.h"
#include "report/fit_warnings.h"
#include "report/gain_curve.h"

namespace bjtreport {
namespace {

// The numbers of the summary under way, in its locale's decimal separator ('.' for files).
thread_local QLocale summaryLocale = QLocale::c();

// Formats with a '.' first and then swaps it for the locale's separator, so no digit grouping gets
// in. The width pads on the left and does not cut: num(0.7, 4, 7) gives " 0.7000", while a longer
// number pushes the row to the right. A NaN or infinity becomes "-" at the same width, which keeps
// the columns aligned.
QString num(double v, int decimals, int width = 0) {
    if (!std::isfinite(v)) return QStringLiteral("-").rightJustified(width);
    return QString::number(v, 'f', decimals)
        .replace(QLatin1Char('.'), summaryLocale.decimalPoint())
        .rightJustified(width);
}

// Only the decimal separator is the locale's: the exponent, the sign and the digits stay
// as the files have them.
QString gnum(double v, char format, int precision) {
    return QString::number(v, format, precision)
        .replace(QLatin1Char('.'), summaryLocale.decimalPoint());
}

// The numbers' locale for one summary.
class NumbersIn {
public:
    // The old locale is copied before the new one is set, so nested summaries each put back what
    // they found.
    explicit NumbersIn(const QLocale& locale) : before_(summaryLocale) { summaryLocale = locale; }
    ~NumbersIn() { summaryLocale = before_; }
    NumbersIn(const NumbersIn&) = delete;
    NumbersIn& operator=(const NumbersIn&) = delete;

private:
    QLocale before_;
};

const double kNaNText = std::nan("");

// JSON has no NaN or infinity: such a value is written as null and its key stays in the object.
QJsonValue jnum(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(); }

// Deviation of b in percent of a, with its sign: 200 against 210 gives 5. A zero or missing a has
// no percentage, and the NaN returned then shows as "-" or null.
double mismatchPct(double a, double b) {
    return (std::isfinite(a) && std::isfinite(b) && a != 0) ? (b - a) / a * 100.0 : std::nan("");
}

// sweepJson spells the same four names out in its "fitted" array; a change here has to be made
// there too.
const char* const kFitted = "IS, BF, NF, VAF";

// A parameter held at SPICE's default as a `.model` reader takes it: a 0 Early voltage or knee
// current is none of either, so infinite.
QString heldValue(const device::SpiceParameter& p) {
    // The table's flag, a default of exactly 0 and a voltage or an IK name (IKF, IKR) all have to
    // agree, so that a resistance at 0 ohm still prints as 0.
    const bool infinite = p.zeroSwitchesOff && p.spiceDefault == 0 &&
                          (std::strcmp(p.unit, "V") == 0 || std::strncmp(p.name, "IK", 2) == 0);
    return infinite ? QStringLiteral("inf") : QString::number(p.spiceDefault, 'g', 6);
}

// "BR=1 NR=1 ... RB=RC=RE=0": each group of parameters at its SPICE default, the names and
// the values from the parameter table; a group shares one value.
using HeldGroups = std::vector<std::vector<const char*>>;
// Prints the value of a group's first name for all of it: {"RB", "RC"} with a default of 0 gives
// "RB=RC=0". So no group may be empty, its first name must be in the parameter table, and its
// names must share one default.
QString heldDefaults(const HeldGroups& groups) {
    QStringList out;
    for (const std::vector<const char*>& group : groups) {
        QString text;
        for (const char* name : group) text += QLatin1String(name) + QLatin1Char('=');
        out << text + heldValue(*device::spiceParameter(group.front()));
    }
    return out.join(QLatin1Char(' '));
}

// What the table fit leaves at SPICE's defaults.
QString tableDefaults() {
    return heldDefaults({{"BR"}, {"NR"}, {"VAR"}, {"IKF"}, {"ISE"}, {"ISC"}, {"RB", "RC", "RE"}});
}

// What a record's Gummel-Poon fit leaves at SPICE's defaults beside ISE, IKF and RE, which the
// summary names apart: BR where the saturated corners do not fix it.
QString gummelPoonHeld(const GummelPoonFit& f) {
    HeldGroups held{{"NR"}, {"VAR"}, {"IKR"}, {"ISC"}, {"NC"}, {"RB", "RC"}, {"XTI"}, {"EG"}};
    // The value tests false for a parameter the fit did not determine, the test gummelPoonText
    // also makes for ISE, IKF and RE. BR goes in front to keep the order of tableDefaults.
    if (!f.value("BR")) held.insert(held.begin(), {"BR"});
    return heldDefaults(held);
}

QString pointName(int sweep, int step, int point) {
    if (sweep == 2) return QStringLiteral("punto %1").arg(point);
    return QStringLiteral("passo %1 punto %2").arg(step).arg(point);
}

// "step 3 point 50 to step 7 point 50, ..." (at most a few runs named, then how many more).
QString missingText(const RecordSweep& s) {
    constexpr size_t kNamed = 4;
    QStringList runs;
    for (size_t k = 0; k < std::min(s.missing.size(), kNamed); ++k) {
        const MissingPoints& m = s.missing[k];
        const QString from = pointName(s.number, m.fromStep, m.fromPoint);
        runs << (m.fromStep == m.toStep && m.fromPoint == m.toPoint
                     ? from
                     : from + QStringLiteral(" - ") + pointName(s.number, m.toStep, m.toPoint));
    }
    if (s.missing.size() > kNamed)
        runs << QStringLiteral("altri %1 tratti").arg(s.missing.size() - kNamed);
    return runs.join(QStringLiteral(", "));
}

// Counts across step ends, as the grid runs on from the last point of one step to the first of the
// next: step 3 point 50 to step 4 point 2, with 50 points a step, is 50 + 2 - 50 + 1 = 3 points.
int missingCount(const RecordSweep& s) {
    int n = 0;
    for (const MissingPoints& m : s.missing)
        n += (m.toStep - m.fromStep) * kPoints + m.toPoint - m.fromPoint + 1;
    return n;
}

// Why a sweep of the record was left out: it was taken in an older record run than the other,
// so most likely on another part. Empty where both are used.
QString setAsideReason(const Record& r) {
    const RecordSweep* aside = r.sweep(r.setAsideSweep);
    // Sweep numbers are 1 and 2, so 3 minus one gives the other. With none set aside this asks for
    // sweeps 0 and 3, which a parsed record does not hold, and the null pointers lead to the empty
    // text.
    const RecordSweep* kept = r.sweep(3 - r.setAsideSweep);
    if (!aside || !kept) return QString();
    return QStringLiteral(
               "\"%1\" (serie di misure %2, iniziata %3) è messa da parte: \"%4\" è di una "
               "serie successiva (%5, iniziata %6), dopo \"Cancella\", quindi con ogni "
               "probabilità di un altro transistor; figure e modello vengono dalla sola \"%4\".")
        .arg(aside->name)
        .arg(aside->run)
        .arg(aside->started, kept->name)
        .arg(kept->run)
        .arg(kept->started);
}

// "Analisi 2" points that the gain curve and the model take as forward-active.
int usableSweepTwoPoints(const std::vector<GainPoint>& gain) {
    return int(std::count_if(gain.begin(), gain.end(),
                             [](const GainPoint& g) { return g.sweep == 2 && g.active; }));
}

// Why the record's "Analisi 2" gives nothing, where it is there and gives nothing: run at a
// collector drive too low for any point to reach the forward-active region.
QString sweepTwoReason(const Record& r, const std::vector<GainPoint>& gain) {
    const RecordSweep* two = r.sweep(2);
    if (!two || two->setAside || usableSweepTwoPoints(gain) > 0) return QString();
    int duty = -1;
    // The highest collector duty of the sweep decides the wording, as the one that supplied the
    // most collector voltage. It stays at -1 where the sweep has no rows, and then no reason is
    // given.
    for (const RecordPoint& p : r.points)
        if (p.sweep == 2) duty = std::max(duty, p.dutyVu);
    if (duty < 0) return QString();
    const QString why =
        duty == 0 ? QStringLiteral(
                        "è stata eseguita con il cursore del collettore a 0: il transistor senza "
                        "alimentazione di collettore, VCE e IC nulli in ogni punto")
                  : QStringLiteral(
                        "è stata eseguita con il cursore del collettore a %1 (%2 V di "
                        "alimentazione): nessun punto arriva a VCE %3 V con una corrente "
                        "misurabile")
                        .arg(duty)
                        .arg(num(two->circuit.dutyVolts(duty), 2), num(kFlatFromVce, 1));
    return QStringLiteral(
               "\"%1\" non dà nulla: %2; nessun suo punto entra nella curva di hFE né nel "
               "modello come punto in regione attiva. Rifarla con il cursore del collettore "
               "alto (per esempio a 250).")
        .arg(two->name, why);
}

// The sweeps the hFE curve is drawn from.
QString gainSources(const std::vector<GainPoint>& gain) {
    return usableSweepTwoPoints(gain) > 0
               ? QStringLiteral(
                     "quelli in zona attiva diretta dell'analisi 1, tutti quelli "
                     "dell'analisi 2")
               : QStringLiteral("quelli in zona attiva diretta dell'analisi 1");
}

// Where the circuit the counts were converted with came from: "given" on the command line,
// "reference" (calibrated, the supply from the chip's reference), "calibration" (calibrated
// resistors, the nominal supply: the board did not read its reference) or "nominal".
QString circuitSource(const Record& r) {
    // Asked first because an override leaves the calibration flag as it was, and
    // supplyFromReference too where no supply was given; the later tests would then name the
    // record's own source for values that were replaced.
    if (r.circuitOverridden) return QStringLiteral("given");
    // A record without a calibration can still carry other resistors or another supply. It counts
    // as nominal if the circuit of every sweep is, one set aside included, and otherwise goes on
    // to the tests below.
    if (!r.calibrated) {
        bool nominal = true;
        for (const RecordSweep& s : r.sweeps) nominal = nominal && s.circuit.isNominal();
        if (nominal) return QStringLiteral("nominal");
    }
    for (const RecordSweep& s : r.sweeps)
        if (!s.setAside && s.supplyFromReference) return QStringLiteral("reference");
    return QStringLiteral("calibration");
}

// The circuit of the sweeps used: the first one's, which the table's figures are read with.
const sweep::Circuit& usedCircuit(const Record& r) {
    // Returns a reference into the record, so the record has to outlive it. With two sweeps in
    // use, the first in the file's order gives the circuit.
    for (const RecordSweep& s : r.sweeps)
        if (!s.setAside) return s.circuit;
    // Reached when no sweep is in use, as in a record without "# sweep:" lines; circuitOf then
    // gives the nominal circuit.
    return r.circuitOf(1);
}

// One line on the circuit the counts were converted with.
QString circuitText(const Record& r) {
    const QString source = circuitSource(r);
    if (source == QLatin1String("nominal"))
        return QStringLiteral(
            "circuito: assunti i valori nominali (alimentazione 5 V, RC 330 ohm, RB 56 kohm), "
            "senza calibrazione: VBE e IC possono scostarsi di alcuni punti percentuali");
    QStringList supplies;
    for (const RecordSweep& s : r.sweeps) {
        // Supplies are compared as printed, so two that agree to the millivolt appear once. 4.980
        // and 5.012 become "4.980 V e 5.012", and the format below adds the last V.
        const QString v = num(s.circuit.supplyVolts, 3);
        if (!s.setAside && !supplies.contains(v)) supplies << v;
    }
    const sweep::Circuit& c = usedCircuit(r);
    const QString how = source == QLatin1String("reference") ? QStringLiteral(" (dal riferimento)")
                        : source == QLatin1String("calibration") ? QStringLiteral(" (nominale)")
                                                                 : QString();
    return QStringLiteral("%1: alimentazione %2 V%3, RC %4 ohm, RB %5 kohm")
        .arg(source == QLatin1String("given") ? QStringLiteral("circuito indicato")
                                              : QStringLiteral("calibrato"),
             supplies.join(QStringLiteral(" V e ")), how, num(c.collectorOhms, 1),
             num(c.baseOhms / 1e3, 2));
}

QJsonObject circuitJson(const Record& r) {
    const sweep::Circuit& c = usedCircuit(r);
    return QJsonObject{{"supply_V", c.supplyVolts},
                       {"rc_ohm", c.collectorOhms},
                       {"rb_ohm", c.baseOhms},
                       {"source", circuitSource(r)}};
}

// Relies on the locale summaryText has set. The gain curve is computed once and shared by
// sweepTwoReason, gainSources and the hFE range, so that they agree on which points are active.
QString recordText(const Record& r) {
    QString out;
    QTextStream o(&out);
    o << "Misure registrate: ogni lettura conservata; valori dalla media delle letture che hanno "
         "avuto risposta\n";
    for (const RecordSweep& s : r.sweeps) {
        o << "  analisi " << s.number << " \"" << s.name << "\" " << s.state << ", " << s.points
          << " punti";
        if (s.isShort()) o << ": incompleta, " << s.points << " dei suoi " << s.gridPoints;
        // Separate from isShort: an abandoned sweep is not short by that test, yet may lack points
        // before its last row.
        if (!s.missing.empty()) o << "; " << missingCount(s) << " mancanti: " << missingText(s);
        o << "\n";
    }
    o << "  " << circuitText(r) << "\n";
    const std::vector<GainPoint> gain = gainCurve(r);
    for (const QString& why : {setAsideReason(r), sweepTwoReason(r, gain)})
        if (!why.isEmpty()) o << "  " << why << "\n";
    // A point has four channels of kSamplesPerPoint readings: 400 points of 5 make 8000. The rows
    // of a sweep set aside are in neither figure, so the two can be compared.
    o << "  letture senza risposta: " << r.lostReadings << " su "
      << r.points.size() * 4 * kSamplesPerPoint << ", in " << r.pointsWithLoss
      << " punti, escluse dalle loro medie\n";
    double lo = 0, hi = 0;
    int active = 0;
    for (const GainPoint& g : gain) {
        if (!g.active) continue;
        ++active;
        // A lo of 0 marks that no active point has been seen yet, which counts on an active
        // point's hFE being above 0.
        if (lo == 0 || g.hfe < lo) lo = g.hfe;
        hi = std::max(hi, g.hfe);
    }
    // Without an active point lo and hi are still 0, so NaN is passed instead and the text reads
    // "da - a -" rather than claim a gain of 0.
    o << "  hFE in funzione di IC: " << gain.size() << " punti (" << gainSources(gain) << "), "
      << gain.size() - size_t(active) << " dei quali in saturazione; hFE in zona attiva diretta da "
      << num(active == 0 ? kNaNText : lo, 1) << " a " << num(active == 0 ? kNaNText : hi, 1)
      << "\n\n";
    return out;
}

// Each sweep's run, start and whether it was set aside; why a sweep was set aside or gives
// nothing (null where none).
void addRunsJson(const Record& r, QJsonObject& out) {
    // Works on a copy of the array that recordJson has stored under "sweeps", so that has to be
    // there first and in the order of r.sweeps: entry k is matched with sweep k by position alone.
    QJsonArray sweeps = out["sweeps"].toArray();
    for (qsizetype k = 0; k < sweeps.size(); ++k) {
        const RecordSweep& s = r.sweeps[size_t(k)];
        QJsonObject o = sweeps[k].toObject();
        o["run"] = s.run > 0 ? QJsonValue(s.run) : QJsonValue();
        o["started"] = s.started.isEmpty() ? QJsonValue() : QJsonValue(s.started);
        o["set_aside"] = s.setAside;
        o["supply_V"] = s.circuit.supplyVolts;
        // Both o and the array are copies: without this line and the one that stores the array in
        // out, the new keys would be lost.
        sweeps[k] = o;
    }
    out["sweeps"] = sweeps;
    const std::vector<GainPoint> gain = gainCurve(r);
    const auto orNull = [](const QString& t) { return t.isEmpty() ? QJsonValue() : QJsonValue(t); };
    // False for a single sweep too, as there is nothing to join; set_aside_reason tells the two
    // cases apart.
    out["sweeps_joined"] = r.sweeps.size() == 2 && r.setAsideSweep == 0;
    out["set_aside_reason"] = orNull(setAsideReason(r));
    out["sweep2_forward_active_points"] = usableSweepTwoPoints(gain);
    out["sweep2_reason"] = orNull(sweepTwoReason(r, gain));
}

QJsonObject recordJson(const Record& r) {
    QJsonArray sweeps;
    for (const RecordSweep& s : r.sweeps) {
        QJsonArray missing;
        for (const MissingPoints& m : s.missing)
            missing.append(QJsonObject{{"from_step", m.fromStep},
                                       {"from_point", m.fromPoint},
                                       {"to_step", m.toStep},
                                       {"to_point", m.toPoint}});
        sweeps.append(QJsonObject{{"number", s.number},
                                  {"name", s.name},
                                  {"state", s.state},
                                  {"points", s.points},
                                  {"grid_points", s.gridPoints},
                                  {"short", s.isShort()},
                                  {"missing_points", missingCount(s)},
                                  {"missing", missing}});
    }
    // "points" here counts the rows in use, while each sweep's own counts the rows read for it.
    // With a sweep set aside, the sum over the sweeps can therefore be larger.
    QJsonObject out{{"format", kRecordFormat},
                    {"sweeps", sweeps},
                    {"points", int(r.points.size())},
                    {"readings_lost", r.lostReadings},
                    {"points_with_lost_readings", r.pointsWithLoss}};
    addRunsJson(r, out);
    return out;
}

QJsonArray gainJson(const Record& r) {
    QJsonArray out;
    for (const GainPoint& g : gainCurve(r))
        out.append(QJsonObject{{"sweep", g.sweep},
                               {"step", g.step},
                               {"point", g.point},
                               {"ic_mA", g.icmA},
                               {"ib_mA", g.ibmA},
                               {"vbe_V", g.vbeV},
                               {"vce_V", g.vceV},
                               {"hfe", g.hfe},
                               {"active", g.active}});
    return out;
}

// "301.2 ± 4.1": the value to the sigma's second significant digit; powers of ten shared.
QString withSigma(double v, double sigma) {
    if (!std::isfinite(v)) return QStringLiteral("-");
    // Without a usable sigma there is no digit to round to, and its logarithm below would not be
    // finite: five significant digits, no ±.
    if (!std::isfinite(sigma) || sigma <= 0) return gnum(v, 'g', 5);
    // A power of ten is split off below 1e-3 and from 1e4 up. Zero is kept out because its
    // logarithm is minus infinity, which has no int.
    const int exponent = (std::fabs(v) >= 1e4 || std::fabs(v) < 1e-3) && v != 0
                             ? int(std::floor(std::log10(std::fabs(v))))
                             : 0;
    const double scale = std::pow(10.0, exponent);
    // For 301.2345 and 4.1 the logarithm floors to 0, so 1 decimal: "301.2 ± 4.1". For 2.3456e-14
    // and 1.2e-16 the scale is 1e-14 and the scaled sigma 0.012, so 3 decimals: "(2.346 ±
    // 0.012)e-14". A sigma of 410 would ask for -1 decimals and is held at 0.
    const int decimals = std::clamp(1 - int(std::floor(std::log10(sigma / scale))), 0, 8);
    const QString body = QStringLiteral("%1 ± %2").arg(gnum(v / scale, 'f', decimals),
                                                       gnum(sigma / scale, 'f', decimals));
    return exponent == 0 ? body : QStringLiteral("(%1)e%2").arg(body).arg(exponent);
}

// The defaults a record's card holds and why, as the JSON gives them.
QString gummelPoonDefaults(const GummelPoonFit& f) {
    return gummelPoonHeld(f) +
           QStringLiteral(
               " (SPICE defaults): the board cannot reverse-bias the collector junction, the "
               "saturated corners carry BR alone of its diode's set, and RB's drop (IB RB, under "
               "1 mV at 10 ohm) is below the VBE noise");
}

// The same in the window's language, where the report speaks to the user.
QString gummelPoonDefaultsItalian(const GummelPoonFit& f) {
    return gummelPoonHeld(f) +
           QStringLiteral(
               " (valori predefiniti di SPICE): la scheda non può polarizzare in inversa la "
               "giunzione di collettore, gli angoli in saturazione determinano soltanto BR tra i "
               "parametri del suo diodo, e la caduta su RB (IB RB, sotto 1 mV a 10 ohm) è sotto "
               "il rumore di VBE");
}

// Starts with a space so that it can follow a value directly. A name the table does not hold, or
// one without a unit, adds nothing.
QString unitOf(const char* name) {
    const device::SpiceParameter* p = device::spiceParameter(name);
    return p && *p->unit ? QStringLiteral(" ") + QLatin1String(p->unit) : QString();
}

// Runs under the locale summaryText has set. Which parameters appear depends on the record: those
// in f.values are listed with their sigmas, and any of ISE, IKF, RE and BR that the fit lacks turn
// up among the held ones.
QString gummelPoonText(const GummelPoonFit& f, const QString& modelName) {
    QString out;
    QTextStream o(&out);
    o << "\nModello (Gummel-Poon DC, parametri a TNOM = " << num(f.card.tnomC, 0)
      << " C), adattato a " << f.points << " punti delle misure registrate (" << f.saturatedPoints
      << " dei quali in saturazione, sotto VCE " << num(0.5, 1)
      << " V) con Levenberg-Marquardt: VBE e log IC all'IB e alla VCE misurati di ogni punto, "
         "ciascuno pesato col rumore delle proprie letture; una sigma dalla covarianza, scalata "
         "per chi^2/gdl = "
      << num(f.chi2PerDof, 2) << "\n ";
    for (const FittedValue& v : f.values) {
        const QString name = QString::fromLatin1(v.name);
        o << " " << name << " = " << withSigma(v.value, v.sigma) << unitOf(v.name);
    }
    o << "\n  fissati: ";
    QStringList held;
    // These three are named as not determined by the measurements, so gummelPoonHeld leaves them
    // out; a name in both places would be listed twice.
    for (const char* n : {"ISE", "IKF", "RE"})
        if (!f.value(n)) held << QString::fromLatin1(n);
    if (!held.isEmpty()) o << held.join(", ") << " (non determinati da queste misure), ";
    o << gummelPoonDefaultsItalian(f) << "\n";
    o << "  il modello all'IB di ogni punto: VBE rms " << num(f.vbeRmsmV, 2) << " mV, IC rms "
      << num(f.icRmsPct, 2) << " %, peggiore " << num(f.icWorstPct, 2) << " %\n";
    if (f.heated) {
        o << "  autoriscaldamento (da VBE in funzione di IB lungo ogni passo, con la legge di IS "
             "con la temperatura): RTH = "
          << withSigma(f.rth.value, f.rth.sigma)
          << " K/W, TAU = " << withSigma(f.tau.value, f.tau.sigma)
          << " s; i parametri sono della giunzione a temperatura ambiente\n  aumento della "
             "giunzione all'ultimo punto di ogni passo/K:";
        for (double r : f.stepRiseK) o << " " << num(r, 2);
        o << "; \"Analisi 2\" fino a " << num(f.sweepTwoRiseK, 2) << " K\n";
    } else {
        o << "  autoriscaldamento: nessuno rilevato\n";
    }
    // Stands outside the branch above, as it goes by the shift of IC alone. The limit of 1 % is
    // written again in the "warning" key of gummelPoonJson, and the two have to stay equal.
    if (f.heatingIcPct > 1.0)
        o << "  avviso: l'autoriscaldamento sposta IC fino al " << num(f.heatingIcPct, 1)
          << " % (analisi " << f.heatingSweep << ", passo " << f.heatingStep << ", punto "
          << f.heatingPoint << "); il modello vale per la giunzione a temperatura ambiente\n";
    o << "  " << spiceModelLine(f, modelName) << "\n";
    return out;
}

QJsonObject gummelPoonJson(const GummelPoonFit& f) {
    QJsonObject m;
    QJsonArray fitted;
    for (const FittedValue& v : f.values) {
        // Each fitted parameter gives two keys, such as BF and BF_sigma. One that was not fitted
        // has neither, so a reader goes by "fitted" to know what to expect.
        m[QLatin1String(v.name)] = jnum(v.value);
        m[QLatin1String(v.name) + QLatin1String("_sigma")] = jnum(v.sigma);
        fitted.append(QLatin1String(v.name));
    }
    m["TNOM"] = f.card.tnomC;
    m["fitted"] = fitted;
    m["defaults"] = gummelPoonDefaults(f);
    m["saturated_points"] = f.saturatedPoints;
    m["method"] = QStringLiteral("gummel-poon");
    m["points"] = f.points;
    m["chi2_per_dof"] = jnum(f.chi2PerDof);
    m["vbe_rms_mV"] = jnum(f.vbeRmsmV);
    m["ic_rms_pct"] = jnum(f.icRmsPct);
    m["ic_worst_pct"] = jnum(f.icWorstPct);
    QJsonArray rise;
    for (double r : f.stepRiseK) rise.append(jnum(r));
    // Without detected heating RTH and TAU are null, whatever those fields hold, while the rises
    // and the shift of IC are written in both cases.
    m["heating"] = QJsonObject{{"detected", f.heated},
                               {"RTH_K_per_W", f.heated ? jnum(f.rth.value) : QJsonValue()},
                               {"RTH_sigma", f.heated ? jnum(f.rth.sigma) : QJsonValue()},
                               {"TAU_s", f.heated ? jnum(f.tau.value) : QJsonValue()},
                               {"TAU_sigma", f.heated ? jnum(f.tau.sigma) : QJsonValue()},
                               {"step_rise_K", rise},
                               {"sweep2_rise_K", jnum(f.sweepTwoRiseK)},
                               {"ic_moved_pct", jnum(f.heatingIcPct)},
                               {"warning", f.heatingIcPct > 1.0}};
    return m;
}

}  // namespace

QString heldDefaultsText(const Sweep& s) {
    if (shownModel(s.analysis) == ShownModel::GummelPoon)
        return gummelPoonDefaultsItalian(s.analysis.gummelPoon);
    return tableDefaults() +
           QStringLiteral(" (valori predefiniti di SPICE): la tabella non li determina");
}

QString summaryText(const Sweep& s, const QString& modelName, const QLocale& numbers) {
    // Needs its name: an unnamed temporary would end with this statement and take the locale with
    // it. It lasts until the return, so recordText and gummelPoonText use the same separator.
    const NumbersIn in(numbers);
    const Analysis& a = s.analysis;
    QString out;
    QTextStream o(&out);
    o << "Risultati: " << s.fileName << "\n\n";
    if (s.record) o << recordText(*s.record);
    o << "Caratteristiche di uscita, per passo di base (IB e VBE a pilotaggio di collettore 250; "
         "hFE a VCE = "
      << num(kHfeVce, 1)
      << " V dalla zona piatta con la pendenza di Early comune; VCE(sat) a IC/IB = "
      << num(kSatForcedGain, 0) << "; zona piatta VCE >= " << num(kFlatFromVce, 1) << " V)\n";
    // Each title right-aligned over its column. "r^2 fit", not "R2", which is the base
    // resistor of the circuit.
    const std::pair<const char*, int> columns[] = {{"passo", 5},       {"duty", 5},   {"IB/uA", 8},
                                                   {"VBE/V", 7},       {"IC/mA", 8},  {"hFE", 8},
                                                   {"VCE(sat)/V", 12}, {"VAF/V", 9},  {"+-1s/V", 9},
                                                   {"r^2 fit", 9},     {"rms/uA", 8}, {"punti", 8}};
    // Titles and figures take their widths from the same table, so a column is widened there
    // alone. The order of the figures below has to match it, as w goes by index.
    for (const auto& [title, width] : columns)
        o << QString::fromLatin1(title).rightJustified(width);
    o << "\n";
    const auto w = [&columns](int c) { return columns[c].second; };
    for (const StepFigures& st : a.steps) {
        o << num(st.step, 0, w(0)) << num(st.baseDuty, 0, w(1)) << num(st.ibmA * 1e3, 2, w(2))
          << num(st.vbeV, 4, w(3)) << num(st.icmA, 3, w(4)) << num(st.hfe, 1, w(5))
          << num(st.vceSatV, 3, w(6)) << num(st.vafV, 1, w(7)) << num(st.vafSigmaV, 1, w(8))
          << num(st.earlyR2, 3, w(9)) << num(st.earlyRmsmA * 1e3, 1, w(10))
          << QString::number(st.flatPoints).rightJustified(w(11));
        if (!st.reason.isEmpty()) o << "  " << st.reason;
        if (st.flatLeftOut > 0)
            o << "  " << st.flatLeftOut << " esclusi, lontani dalla retta (una lettura persa?)";
        o << "\n";
    }
    const ModelFit& m = a.model;
    // Before the model, so that nobody reads a poor fit's figures as a result.
    const QStringList warnings = fitWarnings(a.gummelPoon);
    if (!warnings.isEmpty()) {
        o << "\nAttenzione:\n";
        for (const QString& sentence : warnings) o << "  " << sentence << "\n";
    }
    const device::TransistorParams* card = shownCard(a);
    if (shownModel(a) == ShownModel::GummelPoon) {
        o << gummelPoonText(a.gummelPoon, modelName);
    } else {
        o << "\nModello (Gummel-Poon, parametri a TNOM = " << num(m.tnomC, 0)
          << " C, VT = " << num(thermalVoltage(m.tnomC) * 1e3, 3) << " mV)\n";
        o << "  adattati: " << kFitted << "; VAF dalle zone piatte di " << m.earlySteps
          << " passi insieme, BF dall'IC a VBC = 0 di " << m.gainSteps
          << " passi in funzione del loro IB, NF da VBE in funzione della corrente diretta "
             "all'ultimo punto di ogni passo, IS per centrare VBE all'IB misurato dei "
          << m.vbePoints << " punti in zona attiva diretta\n";
        o << "  fissati: " << heldDefaultsText(s) << "\n";
        // Without a model the .model line below says why; no figure stands in for it.
        if (card) {
            o << "  IS = " << gnum(card->is, 'e', 4) << " A  BF = " << num(card->bf, 2)
              << "  NF = " << num(card->nf, 4) << "  VAF = " << num(card->vaf, 2) << " V\n";
            o << "  VBE del modello all'IB misurato: rms " << num(m.vbeRmsmV, 2) << " mV, peggiore "
              << num(m.vbeWorstmV, 2) << " mV\n";
        }
        o << "  " << shownModelLine(a, modelName) << "\n";
    }
    // The 2 mA and 5 V are written out here and again in the "gain_group" object of sweepJson;
    // both have to change together.
    o << "\nGruppo di guadagno: " << a.group.name << " (hFE " << num(a.group.hfe, 1)
      << " a IC = 2 mA, VCE = 5 V dal modello; fasce";
    for (const GainBand& b : kGainBands) o << " " << b.name << " " << b.low << "-" << b.high;
    o << "; " << kGainBandSource << ")\n";
    return out;
}

QString compareText(const Sweep& a, const Sweep& b, const QLocale& numbers) {
    // summaryText puts the old locale back when it returns, so the comparison has to set it for
    // itself.
    const NumbersIn in(numbers);
    QString out;
    QTextStream o(&out);
    o << "Confronto: " << a.fileName << " (1) con " << b.fileName
      << " (2); scarto in percento di (1)\n";
    // The titles here and the widths given to num below are matched by hand and must change
    // together: "hFE(1)" with its three leading spaces takes the 9 of its column.
    o << "passo duty   hFE(1)   hFE(2)  dhFE/%   VBE(1)  VBE(2)  dVBE/%   IB(1)/uA IB(2)/uA\n";
    for (int p = 0; p < kSteps; ++p) {
        // Steps are paired by index, so both analyses need kSteps entries in the same order. The
        // duty printed is the first sweep's.
        const StepFigures& x = a.analysis.steps[size_t(p)];
        const StepFigures& y = b.analysis.steps[size_t(p)];
        o << num(p, 0, 5) << num(x.baseDuty, 0, 5) << num(x.hfe, 1, 9) << num(y.hfe, 1, 9)
          << num(mismatchPct(x.hfe, y.hfe), 2, 8) << num(x.vbeV, 4, 9) << num(y.vbeV, 4, 8)
          << num(mismatchPct(x.vbeV, y.vbeV), 2, 8) << num(x.ibmA * 1e3, 2, 11)
          << num(y.ibmA * 1e3, 2, 9) << "\n";
    }
    return out;
}

// Builds the table's model first and lets the record's replace it where shownModel says so. No
// locale is set, so figures inside the reason texts keep the one in force, by default with a
// point.
QJsonObject sweepJson(const Sweep& s, const QString& modelName) {
    const Analysis& a = s.analysis;
    QJsonArray steps;
    for (const StepFigures& st : a.steps) {
        QJsonObject o;
        o["step"] = st.step;
        o["base_duty"] = st.baseDuty;
        o["ib_mA"] = jnum(st.ibmA);
        o["vbe_V"] = jnum(st.vbeV);
        o["active"] = st.active;
        o["ic_mA"] = jnum(st.icmA);
        o["hfe"] = jnum(st.hfe);
        o["vaf_V"] = jnum(st.vafV);
        o["vaf_sigma_V"] = jnum(st.vafSigmaV);
        o["early_r2"] = jnum(st.earlyR2);
        o["early_rms_mA"] = jnum(st.earlyRmsmA);
        o["flat_points"] = st.flatPoints;
        o["flat_points_left_out"] = st.flatLeftOut;
        o["vce_sat_V"] = jnum(st.vceSatV);
        // Every step has the key, so that a table of the steps has one column for it.
        o["reason"] = st.reason.isEmpty() ? QJsonValue() : QJsonValue(st.reason);
        // Present for all steps or for none, as the test is on the fit and not on the step. The
        // step number is the index into the rises, so it must lie within them.
        if (a.gummelPoon.ok()) o["heating_K"] = jnum(a.gummelPoon.stepRiseK[size_t(st.step)]);
        steps.append(o);
    }
    const ModelFit& m = a.model;
    QJsonObject model;
    model["IS"] = jnum(m.is);
    model["BF"] = jnum(m.bf);
    model["NF"] = jnum(m.nf);
    model["VAF"] = jnum(m.vaf);
    model["TNOM"] = m.tnomC;
    model["fitted"] = QJsonArray{"IS", "BF", "NF", "VAF"};
    model["defaults"] =
        tableDefaults() + QStringLiteral(" (SPICE defaults): the table does not resolve them");
    model["vbe_points"] = m.vbePoints;
    model["vbe_rms_mV"] = jnum(m.vbeRmsmV);
    model["vbe_worst_mV"] = jnum(m.vbeWorstmV);
    if (!m.valid()) model["reason"] = m.reason;
    QJsonArray bands;
    for (const GainBand& b : kGainBands)
        bands.append(QJsonObject{{"name", b.name}, {"hfe_min", b.low}, {"hfe_max", b.high}});
    QJsonObject group{{"name", a.group.name}, {"hfe", jnum(a.group.hfe)},
                      {"ic_mA", 2.0},         {"vce_V", 5.0},
                      {"bands", bands},       {"source", kGainBandSource}};
    QJsonObject out;
    out["file"] = s.fileName;
    out["steps"] = steps;
    out["hfe_vce_V"] = kHfeVce;
    out["vce_sat_forced_gain"] = kSatForcedGain;
    if (shownModel(a) == ShownModel::GummelPoon) {
        // The table's own fit stays beside the record's, under its own key.
        const QJsonObject table = model;
        // The copy of the table's fit has to be taken before this line, which replaces the model
        // outright.
        model = gummelPoonJson(a.gummelPoon);
        model["table_fit"] = table;
    }
    out["spice"] = shownModelLine(a, modelName);
    out["model"] = model;
    out["warnings"] = QJsonArray::fromStringList(fitWarnings(a.gummelPoon));
    out["gain_group"] = group;
    if (s.record) {
        out["record"] = recordJson(*s.record);
        out["circuit"] = circuitJson(*s.record);
        out["hfe_vs_ic"] = gainJson(*s.record);
    }
    return out;
}

QJsonObject compareJson(const Sweep& a, const Sweep& b) {
    QJsonArray steps;
    for (int p = 0; p < kSteps; ++p) {
        const StepFigures& x = a.analysis.steps[size_t(p)];
        const StepFigures& y = b.analysis.steps[size_t(p)];
        steps.append(QJsonObject{{"step", p},
                                 {"hfe_mismatch_pct", jnum(mismatchPct(x.hfe, y.hfe))},
                                 {"vbe_mismatch_pct", jnum(mismatchPct(x.vbeV, y.vbeV))},
                                 {"ib_mismatch_pct", jnum(mismatchPct(x.ibmA, y.ibmA))}});
    }
    return QJsonObject{{"steps", steps}};
}

// Writes one line per point, step by step, with the step's IB and duty repeated on each: 8 steps
// of 50 points make 400 lines under the title. The numbers keep '.' whatever the locale, as ','
// separates the fields. Four decimals of a mA resolve 0.1 uA, and a NaN in the table is written as
// nan.
QByteArray csvTable(const ResultsTable& t) {
    QByteArray out = "step,base_duty,ib_mA,vce_V,ic_mA\n";
    for (int p = 0; p < kSteps; ++p) {
        for (int j = 0; j < kPoints; ++j) {
            out += QByteArray::number(p) + ',' + QByteArray::number(baseDuty(p)) + ',' +
                   QByteArray::number(t.ib(p), 'f', 4) + ',' +
                   QByteArray::number(t.vce(p, j), 'f', 4) + ',' +
                   QByteArray::number(t.ic(p, j), 'f', 4) + '\n';
        }
    }
    return out;
}

}  // namespace bjtreport
