#include "report/analysis.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "device/model_at_base_current.h"
#include "report/least_squares.h"

namespace bjtreport {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FlatData {
    std::vector<double> vce, ic;
    int leftOut = 0;
};

double median(std::vector<double> v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    if (v.size() % 2 == 1) return v[mid];
    return 0.5 * (v[mid] + *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid)));
}

// A reading lost on the way counts as 0 in the program's average of five, so one reply that
// never came puts a point a fifth below its curve, and alone that point tilts the step's line
// enough to move VAF by tens of volts. Points far from a line that such points cannot move
// (Theil-Sen: the median of the slopes between every pair) are left out: further than four
// robust standard deviations and than four counts of IC, and never more than a quarter.
constexpr double kOutlierSigmas = 4.0;
constexpr double kOutlierFloorCounts = 4.0;  // of IC, over the collector resistor

void leaveOutOutliers(FlatData& d, const sweep::Circuit& circuit) {
    const size_t n = d.vce.size();
    if (n < 5) return;
    std::vector<double> slopes;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (d.vce[j] != d.vce[i]) slopes.push_back((d.ic[j] - d.ic[i]) / (d.vce[j] - d.vce[i]));
    if (slopes.empty()) return;
    const double slope = median(slopes);
    std::vector<double> residual(n);
    for (size_t i = 0; i < n; ++i) residual[i] = d.ic[i] - slope * d.vce[i];
    const double centre = median(residual);
    std::vector<double> spread(n);
    for (size_t i = 0; i < n; ++i) {
        residual[i] -= centre;
        spread[i] = std::fabs(residual[i]);
    }
    const double floormA = circuit.collectormA(kOutlierFloorCounts * circuit.countVolts());
    const double limit = std::max(kOutlierSigmas * 1.4826 * median(spread), floormA);
    FlatData kept;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(residual[i]) <= limit) {
            kept.vce.push_back(d.vce[i]);
            kept.ic.push_back(d.ic[i]);
        }
    }
    kept.leftOut = int(n - kept.vce.size());
    if (kept.leftOut > 0 && 4 * kept.leftOut <= int(n)) d = kept;
}

FlatData flatPoints(const ResultsTable& t, int step, const sweep::Circuit& c) {
    FlatData d;
    for (int j = 0; j < kPoints; ++j) {
        // A point whose collector supply got no reply has no IC: it is no point of the line.
        if (t.vce(step, j) >= kFlatFromVce && std::isfinite(t.ic(step, j))) {
            d.vce.push_back(t.vce(step, j));
            d.ic.push_back(t.ic(step, j));
        }
    }
    leaveOutOutliers(d, c);
    return d;
}

StepFigures stepFigures(const ResultsTable& t, int step, const sweep::Circuit& c) {
    StepFigures s;
    s.step = step;
    s.baseDuty = baseDuty(step);
    s.ibmA = t.ib(step);
    s.vbeV = t.vbe(step);
    const double lastVce = t.vce(step, kPoints - 1);
    s.active = lastVce >= kFlatFromVce && s.ibmA > 0;
    s.flatFromV = s.flatToV = s.slopemS = s.interceptmA = s.earlyR2 = s.earlyRmsmA = kNaN;
    s.vafV = s.vafSigmaV = s.icmA = s.hfe = s.vceSatV = kNaN;
    if (std::isnan(lastVce)) {
        s.reason = QStringLiteral(
            "nessuna VCE al suo ultimo punto (pilotaggio di collettore 250): non misurata, o senza "
            "risposta");
    } else if (!std::isfinite(s.ibmA) || !std::isfinite(s.vbeV)) {
        s.reason = QStringLiteral("nessuna IB o VBE: VI o VBE senza risposta al suo ultimo punto");
    } else if (!s.active) {
        s.reason = QStringLiteral("in saturazione al suo ultimo punto");
    }

    if (s.active) {
        const FlatData d = flatPoints(t, step, c);
        if (d.vce.empty())
            s.reason = QStringLiteral("nessuna IC nella sua zona piatta: VU senza risposta lì");
        s.flatPoints = int(d.vce.size());
        s.flatLeftOut = d.leftOut;
        if (!d.vce.empty()) {
            s.flatFromV = *std::min_element(d.vce.begin(), d.vce.end());
            s.flatToV = *std::max_element(d.vce.begin(), d.vce.end());
        }
        // A line through two points has no quality to state, nor an Early voltage to trust.
        const Line l =
            d.vce.size() >= 3 ? leastSquaresLine(d.vce, d.ic) : Line{kNaN, kNaN, kNaN, kNaN, kNaN};
        s.slopemS = l.slope;
        s.interceptmA = l.intercept;
        s.earlyR2 = l.r2;
        s.earlyRmsmA = l.rms;
        if (l.slope > 0 && l.intercept > 0) {
            s.vafV = l.intercept / l.slope + s.vbeV;
            s.vafSigmaV = l.intercept / (l.slope * l.slope) * l.slopeSigma;
        }
    }

    // VCE(sat): where the rising part of the curve crosses the forced gain's current.
    if (s.ibmA > 0) {
        const double target = kSatForcedGain * s.ibmA;
        for (int j = 0; j + 1 < kPoints; ++j) {
            const double i0 = t.ic(step, j), i1 = t.ic(step, j + 1);
            if (i0 <= target && target <= i1 && i1 > i0 && t.vce(step, j + 1) < kFlatFromVce) {
                const double v0 = t.vce(step, j), v1 = t.vce(step, j + 1);
                s.vceSatV = v0 + (v1 - v0) * (target - i0) / (i1 - i0);
                break;
            }
        }
    }
    return s;
}

// One Early voltage for every step at once: IC = A_p (1 + c (VCE - VBE_p)) over the flat
// points of each active step, with an amplitude A_p per step (IC at VBC = 0) and c = 1/VAF
// shared. For a given c the amplitudes are linear, so the fit is a search over c alone.
struct EarlyFit {
    double c = kNaN;
    std::vector<double> amplitude;  // mA, per step (NaN where the step has none)
    int steps = 0;
};

EarlyFit fitEarly(const ResultsTable& t, const std::vector<StepFigures>& steps,
                  const sweep::Circuit& circuit) {
    std::vector<FlatData> data(static_cast<size_t>(kSteps));
    std::vector<int> used;
    for (const StepFigures& s : steps) {
        if (s.active && s.flatPoints >= 1) {
            data[size_t(s.step)] = flatPoints(t, s.step, circuit);
            used.push_back(s.step);
        }
    }
    auto amplitudeAt = [&](int p, double c) {
        const FlatData& d = data[size_t(p)];
        double num = 0, den = 0;
        for (size_t i = 0; i < d.vce.size(); ++i) {
            const double g = 1.0 + c * (d.vce[i] - t.vbe(p));
            num += d.ic[i] * g;
            den += g * g;
        }
        return den > 0 ? num / den : 0.0;
    };
    auto cost = [&](double c) {
        double sum = 0;
        for (int p : used) {
            const double a = amplitudeAt(p, c);
            const FlatData& d = data[size_t(p)];
            for (size_t i = 0; i < d.vce.size(); ++i) {
                const double r = d.ic[i] - a * (1.0 + c * (d.vce[i] - t.vbe(p)));
                sum += r * r;
            }
        }
        return sum;
    };
    EarlyFit f;
    f.amplitude.assign(size_t(kSteps), kNaN);
    f.steps = int(used.size());
    if (used.empty()) return f;
    // c = 1/VAF from 0 (no Early effect) to 1/2 V: a coarse scan, then golden sections.
    constexpr double cMax = 0.5;
    constexpr int scan = 500;
    int best = 0;
    double bestCost = cost(0.0);
    for (int k = 1; k <= scan; ++k) {
        const double v = cost(cMax * k / scan);
        if (v < bestCost) {
            bestCost = v;
            best = k;
        }
    }
    double lo = cMax * std::max(best - 1, 0) / scan, hi = cMax * std::min(best + 1, scan) / scan;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < 60; ++k) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (cost(a) < cost(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    f.c = 0.5 * (lo + hi);
    for (int p : used) f.amplitude[size_t(p)] = amplitudeAt(p, f.c);
    return f;
}

// hFE of each step on its amplitude and the shared Early slope: steadier than the step's own
// line, and there even where the flat region holds only a point or two.
void stepGains(const EarlyFit& early, std::vector<StepFigures>& steps) {
    for (StepFigures& s : steps) {
        const double a = early.amplitude[size_t(s.step)];
        if (std::isfinite(a) && std::isfinite(early.c)) {
            s.icmA = a * (1.0 + early.c * (kHfeVce - s.vbeV));
            s.hfe = s.icmA / s.ibmA;
        }
    }
}

// BF: the amplitudes (collector current at VBC = 0) against the base currents, through the
// origin.
void fitBf(const EarlyFit& early, const std::vector<StepFigures>& steps, ModelFit& m) {
    double num = 0, den = 0;
    for (const StepFigures& s : steps) {
        const double a = early.amplitude[size_t(s.step)];
        if (std::isfinite(a)) {
            num += a * s.ibmA;
            den += s.ibmA * s.ibmA;
            ++m.gainSteps;
        }
    }
    if (den > 0 && num > 0) m.bf = num / den;
}

// NF and IS: VBE against the log of the forward transport current iF = IS exp(VBE / (NF VT))
// at each step's last point. In the flat region iF is the step's amplitude (IC at VBC = 0),
// far finer than IB's few counts. In saturation the collector junction takes part of the base
// current but iF still carries IC and little more (1 to 4 % for BR of 1 to 20, under a
// millivolt of VBE), so those points count too.
void fitForwardLaw(const ResultsTable& t, const EarlyFit& early,
                   const std::vector<StepFigures>& steps, ModelFit& m) {
    std::vector<double> lnIf, vbe;
    for (const StepFigures& s : steps) {
        const double a = early.amplitude[size_t(s.step)];
        const double last = t.ic(s.step, kPoints - 1);
        double iF = kNaN;
        if (s.active) {
            iF = std::isfinite(a) ? a : s.ibmA * m.bf;
        } else {
            iF = last;
        }
        if (iF > 0 && std::isfinite(iF) && std::isfinite(s.vbeV)) {
            lnIf.push_back(std::log(iF * 1e-3));
            vbe.push_back(s.vbeV);
        }
    }
    if (lnIf.size() >= 2 && std::isfinite(m.bf)) {
        const Line l = leastSquaresLine(lnIf, vbe);
        if (l.slope > 0) {
            m.nf = l.slope / m.vt();
            m.is = std::exp(-l.intercept / l.slope);
        }
    }
}

// VBE of the forward law at base current ib (mA), the fit's own values before they are a card.
double modelVbe(const ModelFit& m, double ibmA) {
    return m.nf * thermalVoltage(m.tnomC) * std::log(ibmA * 1e-3 * m.bf / m.is + 1.0);
}

// VBE back from the measured IB is what a user of the model sees, so IS is placed last, in the
// middle of the spread of those points: with NF fixed this halves the worst deviation that a
// bounded (quantiser's) error leaves, and IS holds no other information. Then how far the
// model's VBE is from the measured one at those points.
void centreIs(const std::vector<StepFigures>& steps, ModelFit& m) {
    std::vector<double> lnIb, vbe;
    for (const StepFigures& s : steps) {
        if (s.active) {
            lnIb.push_back(std::log(s.ibmA * 1e-3));
            vbe.push_back(s.vbeV);
        }
    }
    m.vbePoints = int(lnIb.size());
    if (std::isfinite(m.nf) && std::isfinite(m.bf) && !lnIb.empty()) {
        const double sl = m.nf * m.vt();
        double hi = -1e300, lo = 1e300;
        for (size_t i = 0; i < lnIb.size(); ++i) {
            const double r = vbe[i] - sl * (lnIb[i] + std::log(m.bf));
            hi = std::max(hi, r);
            lo = std::min(lo, r);
        }
        m.is = std::exp(-0.5 * (hi + lo) / sl);
    }
    if (m.valid()) {
        double sum = 0, worst = 0;
        for (size_t i = 0; i < lnIb.size(); ++i) {
            const double e = (modelVbe(m, std::exp(lnIb[i]) * 1e3) - vbe[i]) * 1e3;
            sum += e * e;
            worst = std::max(worst, std::fabs(e));
        }
        m.vbeRmsmV = std::sqrt(sum / double(lnIb.size()));
        m.vbeWorstmV = worst;
    }
}

// Why the steps give no model: the reason they all share where they share one.
QString noModelReason(const std::vector<StepFigures>& steps) {
    const bool anyGain =
        std::any_of(steps.begin(), steps.end(), [](const StepFigures& s) { return s.hfe > 0; });
    if (anyGain)
        return QStringLiteral(
            "le VBE dei passi in funzione delle loro correnti non danno una legge diretta (NF, "
            "IS)");
    QString shared = steps.empty() ? QString() : steps[0].reason;
    for (const StepFigures& s : steps)
        if (s.reason != shared) shared.clear();
    QString why =
        QStringLiteral("la tabella non ha punti in zona attiva diretta con letture dietro");
    if (!shared.isEmpty()) why += QStringLiteral(" (ogni passo: %1)").arg(shared);
    return why;
}

ModelFit fitModel(const ResultsTable& t, std::vector<StepFigures>& steps, const sweep::Circuit& c) {
    ModelFit m;
    m.is = m.bf = m.nf = m.vaf = kNaN;
    m.vbeRmsmV = m.vbeWorstmV = kNaN;
    const EarlyFit early = fitEarly(t, steps, c);
    m.earlySteps = early.steps;
    if (early.c > 0) m.vaf = 1.0 / early.c;
    stepGains(early, steps);
    fitBf(early, steps, m);
    fitForwardLaw(t, early, steps, m);
    centreIs(steps, m);
    if (!m.valid()) {
        m.reason = noModelReason(steps);
        return m;
    }
    m.card = device::spiceDefaultCard(m.tnomC);
    m.card.is = m.is;
    m.card.bf = m.bf;
    m.card.nf = m.nf;
    m.card.vaf = m.vaf;
    return m;
}

// The BC547 group an hFE falls in.
QString bandName(double hfe);

// The group of a card's hFE at IC = 2 mA, VCE = 5 V: the base current where the card's IC is
// 2 mA there,
// found by scaling IB with IC's ratio to its target (IC grows about as IB there, so the
// ratio's error shrinks each round).
GainGroup gainGroup(const device::TransistorParams& card) {
    constexpr double icmA = 2.0, vce = 5.0;
    GainGroup g;
    g.hfe = kNaN;
    g.name = QStringLiteral("-");
    double ib = icmA / card.bf;
    for (int k = 0; k < 60; ++k) {
        const double ic = device::modelAtIb(card, ib, vce).icmA;
        if (!(ic > 0 && std::isfinite(ic))) return g;
        if (std::fabs(ic / icmA - 1) < 1e-12 || k == 59) {
            g.hfe = ic / ib;
            break;
        }
        ib *= icmA / ic;
    }
    g.name = bandName(g.hfe);
    return g;
}

// The group read off the card the report shows, "-" without one.
GainGroup shownGroup(const Analysis& a) {
    const device::TransistorParams* card = shownCard(a);
    if (card) return gainGroup(*card);
    GainGroup g;
    g.hfe = kNaN;
    g.name = QStringLiteral("-");
    return g;
}

QString bandName(double hfe) {
    QStringList in;
    for (const GainBand& b : kGainBands)
        if (hfe >= b.low && hfe <= b.high) in << QString::fromLatin1(b.name);
    if (!in.isEmpty()) return in.join('/');
    if (hfe < kGainBands[0].low) return QStringLiteral("sotto A");
    if (hfe > kGainBands[2].high) return QStringLiteral("sopra C");
    return QStringLiteral("tra le fasce");
}

}  // namespace

const GainBand kGainBands[3] = {{"A", 110, 220}, {"B", 200, 450}, {"C", 420, 800}};
const char* const kGainBandSource =
    "BC547 datasheets (onsemi BC546/D, Fairchild, NXP), hFE at IC = 2 mA, VCE = 5 V";

bool ModelFit::valid() const {
    for (double v : {is, bf, nf, vaf})
        if (!(std::isfinite(v) && v > 0)) return false;
    return true;
}

Analysis analyse(const ResultsTable& table, const sweep::Circuit& circuit) {
    Analysis a;
    for (int p = 0; p < kSteps; ++p) a.steps.push_back(stepFigures(table, p, circuit));
    a.model = fitModel(table, a.steps, circuit);
    a.group = shownGroup(a);
    return a;
}

Analysis analyse(const ResultsTable& table, const Record& record) {
    Analysis a = analyse(table, record.circuitOf(1));
    const ModelFit& m = a.model;
    takeGummelPoon(a, fitGummelPoon(record, m.is, m.bf, m.nf, m.vaf));
    return a;
}

void takeGummelPoon(Analysis& a, GummelPoonFit fit) {
    a.gummelPoon = std::move(fit);
    a.group = shownGroup(a);
}

ShownModel shownModel(const Analysis& a) {
    if (a.gummelPoon.ok()) return ShownModel::GummelPoon;
    if (a.model.valid()) return ShownModel::Table;
    return ShownModel::None;
}

const device::TransistorParams* shownCard(const Analysis& a) {
    switch (shownModel(a)) {
        case ShownModel::GummelPoon:
            return &a.gummelPoon.card;
        case ShownModel::Table:
            return &a.model.card;
        case ShownModel::None:
            break;
    }
    return nullptr;
}

QString shownModelLine(const Analysis& a, const QString& name) {
    // Without either, the table's line says why there is no model.
    return shownModel(a) == ShownModel::GummelPoon ? spiceModelLine(a.gummelPoon, name)
                                                   : spiceModelLine(a.model, name);
}

QString modelNameFromFile(const QString& path) {
    QString n = QFileInfo(path).completeBaseName();
    for (QChar& c : n) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!plain) c = QLatin1Char('_');
    }
    if (n.isEmpty() || n.count(QLatin1Char('_')) == n.size()) return QStringLiteral("QFIT");
    if (!n[0].isLetter()) n.prepend(QLatin1Char('Q'));
    return n;
}

QStringList modelNames(const QStringList& files, const QString& name) {
    QStringList names;
    for (const QString& f : files)
        names << (name.simplified().isEmpty() ? modelNameFromFile(f) : name);
    if (names.size() == 2 && names[0].compare(names[1], Qt::CaseInsensitive) == 0)
        names[1] += QStringLiteral("_2");
    return names;
}

QString spiceModelLine(const ModelFit& m, const QString& name) {
    const QString n = spiceModelName(name);
    if (!m.valid())
        return QStringLiteral("* nessun modello: ") +
               (m.reason.isEmpty()
                    ? QStringLiteral("la tabella non ha punti in zona attiva diretta")
                    : m.reason);
    // The card's values of the four the table gives; the rest are SPICE's own, left out.
    std::vector<device::CardValue> values;
    for (const char* key : {"IS", "BF", "NF", "VAF"}) {
        const device::SpiceParameter* p = device::spiceParameter(key);
        values.emplace_back(p, m.card.*(p->field));
    }
    return QString::fromStdString(device::modelLine(n.toStdString(), values, m.card.tnomC));
}

}  // namespace bjtreport
