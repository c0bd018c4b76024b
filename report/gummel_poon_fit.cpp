#include "report/gummel_poon_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "report/analysis.h"

namespace bjtreport {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kVoltsPerCount = 5.0 / kFullScaleCounts;
constexpr double kCollectorOhm = 330.0, kBaseOhm = 56000.0;
// A count over either resistor or less is no current to fit: five at least, as the gain curve.
constexpr double kMinCounts = 5.0;
// Below this noise a reading is not believed: the converter's own, about half a count RMS.
constexpr double kNoiseFloorCounts = 0.5;

// The parameters in the order of the full vector; the positive ones by their logarithm, so that
// a step of the solver is a ratio and none can cross zero.
enum Param { LnIs, Nf, LnBf, LnIse, Ne, LnIkf, LnVaf, Re, LnRth, LnTau, RiseTwo, Xtb, kParams };

struct Obs {
    int sweep = 1, step = 0, point = 1;
    double tS = 0;                            // time since the sweep's start
    double vbe = 0, vce = 0, ib = 0, ic = 0;  // V, A
    double powerW = 0;
    double sigmaV = 0, sigmaLnI = 0;
    bool used = false;
};

// Variance of a channel's mean from its own readings, never below the converter's noise.
double meanVariance(const std::array<int, kSamplesPerPoint>& counts) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int c : counts) {
        if (c < 0) continue;
        sum += c;
        sq += double(c) * c;
        ++n;
    }
    if (n == 0) return kNaN;
    const double mean = sum / n;
    const double var = n > 1 ? std::max(0.0, (sq - n * mean * mean) / (n - 1)) : 0.0;
    const double counts2 = std::max(var, kNoiseFloorCounts * kNoiseFloorCounts) / n;
    return counts2 * kVoltsPerCount * kVoltsPerCount;
}

std::vector<Obs> observations(const Record& r) {
    std::vector<Obs> out;
    for (const RecordPoint& p : r.points) {
        Obs o;
        o.sweep = p.sweep;
        o.step = p.step;
        o.point = p.point;
        o.tS = p.timeMs * 1e-3;
        o.vbe = p.vbeV;
        o.vce = p.vceV;
        o.ib = p.ibmA * 1e-3;
        o.ic = p.icmA * 1e-3;
        const bool finite = std::isfinite(o.vbe) && std::isfinite(o.vce) && std::isfinite(o.ib) &&
                            std::isfinite(o.ic);
        o.powerW = finite ? std::max(0.0, o.ic * o.vce + o.ib * o.vbe) : 0.0;
        const double vVu = meanVariance(p.count[RecordPoint::VU]);
        const double vVce = meanVariance(p.count[RecordPoint::VCE]);
        const double vVi = meanVariance(p.count[RecordPoint::VI]);
        const double vVbe = meanVariance(p.count[RecordPoint::VBE]);
        const double minIb = kMinCounts * kVoltsPerCount / kBaseOhm;
        const double minIc = kMinCounts * kVoltsPerCount / kCollectorOhm;
        o.used = finite && o.vce >= kFlatFromVce && o.ib >= minIb && o.ic >= minIc;
        if (o.used) {
            const double sIb2 = (vVi + vVbe) / (kBaseOhm * kBaseOhm);
            const double sIc2 = (vVu + vVce) / (kCollectorOhm * kCollectorOhm);
            const double nvt = thermalVoltage(kTnomC);
            // VBE's own noise and what IB's noise moves the model's VBE by; IC's own noise and
            // IB's, which the model's IC follows.
            o.sigmaV = std::sqrt(vVbe + nvt * nvt * sIb2 / (o.ib * o.ib));
            o.sigmaLnI = std::sqrt(sIc2 / (o.ic * o.ic) + sIb2 / (o.ib * o.ib));
            o.used = std::isfinite(o.sigmaV) && std::isfinite(o.sigmaLnI);
        }
        out.push_back(o);
    }
    return out;
}

// The internal VBE at which the model's base current is ib, the internal VCE held: Newton on
// ln IB, from v0.
double vbeAtIb(const device::TransistorParams& c, double ib, double vceInt, double v0) {
    double v = v0;
    const double lnIb = std::log(ib);
    for (int k = 0; k < 60; ++k) {
        const device::TransistorCurrents i = device::npnCurrents(c, v, v - vceInt);
        if (!(i.ib > 0)) {
            v += 0.05;
            continue;
        }
        const double slope = (i.dibDvbe + i.dibDvbc) / i.ib;
        double dv = (lnIb - std::log(i.ib)) / slope;
        dv = std::clamp(dv, -0.1, 0.1);
        v += dv;
        if (std::fabs(dv) < 1e-13) break;
    }
    return v;
}

device::TransistorParams spiceDefaults() {
    device::TransistorParams c;
    c.br = 1.0;
    c.nr = 1.0;
    c.var = c.ikr = c.isc = c.ise = c.ikf = 0.0;
    c.nc = 2.0;
    c.ne = 1.5;
    c.rb = c.re = c.rc = 0.0;
    c.xtb = 0.0;
    c.xti = 3.0;
    c.eg = 1.11;
    c.tnomC = kTnomC;
    c.vt = thermalVoltage(kTnomC);
    return c;
}

// Which groups of parameters take part; the others are held.
struct Groups {
    bool ise = true, ikf = true, re = true, heat = false;
    std::vector<int> free() const {
        std::vector<int> f{LnIs, Nf, LnBf, LnVaf};
        if (ise) f.insert(f.end(), {LnIse, Ne});
        if (ikf) f.push_back(LnIkf);
        if (re) f.push_back(Re);
        if (heat) f.insert(f.end(), {LnRth, LnTau, RiseTwo, Xtb});
        return f;
    }
};

device::TransistorParams cardOf(const Eigen::VectorXd& p, const Groups& g) {
    device::TransistorParams c = spiceDefaults();
    c.is = std::exp(p[LnIs]);
    c.nf = p[Nf];
    c.bf = std::exp(p[LnBf]);
    c.vaf = std::exp(p[LnVaf]);
    if (g.ise) {
        c.ise = std::exp(p[LnIse]);
        c.ne = p[Ne];
    }
    if (g.ikf) c.ikf = std::exp(p[LnIkf]);
    if (g.re) c.re = p[Re];
    if (g.heat) c.xtb = p[Xtb];
    return c;
}

// The junction's rise above ambient at each point: a first-order RC driven by the measured
// dissipation, each point's held from the previous point's time to its own. "Analisi 1" starts
// cold; what "Analisi 2" starts at depends on the wait between the runs, so it is fitted.
std::vector<double> risesOf(const std::vector<Obs>& obs, const Eigen::VectorXd& p,
                            const Groups& g) {
    std::vector<double> rise(obs.size(), 0.0);
    if (!g.heat) return rise;
    const double rth = std::exp(p[LnRth]), tau = std::exp(p[LnTau]);
    double t = 0, prevS = 0;
    int sweep = -1;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (obs[i].sweep != sweep) {
            sweep = obs[i].sweep;
            t = sweep == 2 ? p[RiseTwo] : 0.0;
            prevS = 0;
        }
        const double a = std::exp(-std::max(0.0, obs[i].tS - prevS) / tau);
        t = t * a + rth * obs[i].powerW * (1.0 - a);
        prevS = obs[i].tS;
        rise[i] = t;
    }
    return rise;
}

struct Residuals {
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    const std::vector<Obs>* obs = nullptr;
    std::vector<size_t> used;
    Eigen::VectorXd base;
    Groups groups;
    std::vector<int> free;
    mutable std::vector<double> vCache;

    int inputs() const { return int(free.size()); }
    int values() const { return int(2 * used.size()); }

    Eigen::VectorXd full(const Eigen::VectorXd& x) const {
        Eigen::VectorXd p = base;
        for (size_t k = 0; k < free.size(); ++k) p[free[k]] = x[Eigen::Index(k)];
        return p;
    }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
        const Eigen::VectorXd p = full(x);
        const device::TransistorParams card = cardOf(p, groups);
        const std::vector<double> rise = risesOf(*obs, p, groups);
        for (size_t k = 0; k < used.size(); ++k) {
            const Obs& o = (*obs)[used[k]];
            const device::TransistorParams c =
                rise[used[k]] != 0.0 ? device::atTemperature(card, kTnomC + rise[used[k]]) : card;
            const double ie = o.ic + o.ib;
            const double vceInt = o.vce - ie * c.re;
            const double v = vbeAtIb(c, o.ib, vceInt, vCache[k]);
            vCache[k] = v;
            const device::TransistorCurrents i = device::npnCurrents(c, v, v - vceInt);
            double rv = (v + ie * c.re - o.vbe) / o.sigmaV;
            double ri = i.ic > 0 ? (std::log(i.ic / o.ic)) / o.sigmaLnI : 1e3;
            if (!std::isfinite(rv)) rv = 1e3;
            if (!std::isfinite(ri)) ri = 1e3;
            f[Eigen::Index(2 * k)] = rv;
            f[Eigen::Index(2 * k + 1)] = ri;
        }
        return 0;
    }
};

struct Solution {
    Eigen::VectorXd p, sigma;  // full vectors; sigma NaN where held
    double chi2 = 0;
    int dof = 0;
    bool converged = false;
};

Solution solve(const std::vector<Obs>& obs, const std::vector<size_t>& used,
               const Eigen::VectorXd& start, const Groups& g) {
    Residuals r;
    r.obs = &obs;
    r.used = used;
    r.base = start;
    r.groups = g;
    r.free = g.free();
    r.vCache.resize(used.size());
    for (size_t k = 0; k < used.size(); ++k) r.vCache[k] = obs[used[k]].vbe;
    Eigen::VectorXd x(r.inputs());
    for (size_t k = 0; k < r.free.size(); ++k) x[Eigen::Index(k)] = start[r.free[k]];

    Eigen::NumericalDiff<Residuals> diff(r);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>> lm(diff);
    lm.parameters.maxfev = 400 * (r.inputs() + 1);
    lm.parameters.xtol = 1e-10;
    lm.parameters.ftol = 1e-12;
    const int status = lm.minimize(x);

    Solution s;
    s.p = r.full(x);
    s.converged = status > 0 && status <= 4;
    Eigen::VectorXd f(r.values());
    r(x, f);
    s.chi2 = f.squaredNorm();
    s.dof = std::max(1, r.values() - r.inputs());
    // Covariance (J^T W J)^-1 scaled by the residual variance; the residuals are already
    // divided by their sigmas, so J is the weighted Jacobian. A pseudo-inverse keeps a
    // direction the data does not fix from poisoning the others: its sigma comes out huge.
    Eigen::MatrixXd jac(r.values(), r.inputs());
    diff.df(x, jac);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac, Eigen::ComputeThinV);
    const Eigen::VectorXd sv = svd.singularValues();
    Eigen::VectorXd inv2 = Eigen::VectorXd::Zero(sv.size());
    for (Eigen::Index k = 0; k < sv.size(); ++k)
        inv2[k] = sv[k] > sv[0] * 1e-12 ? 1.0 / (sv[k] * sv[k]) : 1e30;
    const Eigen::MatrixXd cov =
        svd.matrixV() * inv2.asDiagonal() * svd.matrixV().transpose() * (s.chi2 / s.dof);
    s.sigma = Eigen::VectorXd::Constant(kParams, kNaN);
    for (size_t k = 0; k < r.free.size(); ++k)
        s.sigma[r.free[k]] = std::sqrt(cov(Eigen::Index(k), Eigen::Index(k)));
    return s;
}

FittedValue logValue(const char* name, const Solution& s, int k) {
    const double v = std::exp(s.p[k]);
    return {name, v, v * s.sigma[k], std::isfinite(s.sigma[k])};
}
FittedValue linValue(const char* name, const Solution& s, int k) {
    return {name, s.p[k], s.sigma[k], std::isfinite(s.sigma[k])};
}

}  // namespace

const FittedValue* GummelPoonFit::value(const char* n) const {
    for (const FittedValue& v : values)
        if (qstrcmp(v.name, n) == 0) return &v;
    return nullptr;
}

ModelPoint modelAtIb(const device::TransistorParams& card, double ibmA, double vceV) {
    const double ib = ibmA * 1e-3;
    double ic = 0, v = 0.65;
    // The emitter resistor's drop takes the model's own IC: a few rounds settle it.
    for (int k = 0; k < (card.re > 0 ? 6 : 1); ++k) {
        const double vceInt = vceV - (ic + ib) * card.re;
        v = vbeAtIb(card, ib, vceInt, v);
        ic = device::npnCurrents(card, v, v - vceInt).ic;
    }
    return {ic * 1e3, v + (ic + ib) * card.re};
}

GummelPoonFit fitGummelPoon(const Record& r, double is, double bf, double nf, double vaf) {
    GummelPoonFit out;
    out.card = spiceDefaults();
    if (!(is > 0 && bf > 0 && nf > 0 && vaf > 0)) return out;
    const std::vector<Obs> obs = observations(r);
    std::vector<size_t> used;
    double ibMin = 1e300, icMax = 0, vbeAtMin = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        if (!obs[i].used) continue;
        used.push_back(i);
        if (obs[i].ib < ibMin) {
            ibMin = obs[i].ib;
            vbeAtMin = obs[i].vbe;
        }
        icMax = std::max(icMax, obs[i].ic);
    }
    if (used.size() < 12) return out;

    Eigen::VectorXd start = Eigen::VectorXd::Zero(kParams);
    start[LnIs] = std::log(is);
    start[Nf] = nf;
    start[LnBf] = std::log(bf);
    start[LnVaf] = std::log(vaf);
    // Recombination a few percent of the lowest base current, the knee well above the highest
    // collector current: both small at first, so the solver starts from the ideal transistor.
    start[Ne] = 1.5;
    start[LnIse] = std::log(0.05 * ibMin) - vbeAtMin / (1.5 * thermalVoltage(kTnomC));
    start[LnIkf] = std::log(20 * icMax);
    start[Re] = 0.0;
    start[LnRth] = std::log(100.0);
    start[LnTau] = std::log(1.0);

    // What the data does not fix is held at SPICE's default and the rest fitted again: ISE and
    // NE or IKF known to no better than a factor e, RE not two sigma from 0.
    Groups g;
    Solution s = solve(obs, used, start, g);
    for (int round = 0; round < 2; ++round) {
        Groups next = g;
        if (g.ise && !(s.sigma[LnIse] < 1.0 && s.p[Ne] > 1.0 && s.p[Ne] < 4.0)) next.ise = false;
        if (g.ikf && !(s.sigma[LnIkf] < 1.0)) next.ikf = false;
        if (g.re && !(std::fabs(s.p[Re]) > 2 * s.sigma[Re] && s.p[Re] > 0)) next.re = false;
        if (next.ise == g.ise && next.ikf == g.ikf && next.re == g.re) break;
        g = next;
        Eigen::VectorXd from = s.p;
        if (!g.re) from[Re] = 0;
        s = solve(obs, used, from, g);
    }
    // Heating, where the data shows it: the thermal resistance five sigma from 0 and a better
    // fit than without.
    Groups hot = g;
    hot.heat = true;
    const Solution h = solve(obs, used, s.p, hot);
    if (h.converged && h.sigma[LnRth] < 0.2 && h.chi2 < s.chi2) {
        g = hot;
        s = h;
    }

    out.card = cardOf(s.p, g);
    out.points = int(used.size());
    out.residuals = int(2 * used.size());
    out.chi2PerDof = s.chi2 / s.dof;
    out.values.push_back(logValue("IS", s, LnIs));
    out.values.push_back(linValue("NF", s, Nf));
    out.values.push_back(logValue("BF", s, LnBf));
    if (g.ise) {
        out.values.push_back(logValue("ISE", s, LnIse));
        out.values.push_back(linValue("NE", s, Ne));
    }
    if (g.ikf) out.values.push_back(logValue("IKF", s, LnIkf));
    out.values.push_back(logValue("VAF", s, LnVaf));
    if (g.re) out.values.push_back(linValue("RE", s, Re));
    out.heated = g.heat;
    if (g.heat) {
        out.values.push_back(linValue("XTB", s, Xtb));
        out.rth = logValue("RTH", s, LnRth);
        out.tau = logValue("TAU", s, LnTau);
    }

    // How the model meets the points, and what the heating did to them.
    const std::vector<double> rise = risesOf(obs, s.p, g);
    out.stepRiseK.assign(size_t(kSteps), kNaN);
    double sumV = 0, sumI = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const Obs& o = obs[i];
        if (o.sweep == 1 && o.point == kPoints && o.step >= 0 && o.step < kSteps)
            out.stepRiseK[size_t(o.step)] = rise[i];
        if (o.sweep == 2) out.sweepTwoRiseK = std::max(out.sweepTwoRiseK, rise[i]);
        if (!o.used) continue;
        const device::TransistorParams hotCard =
            rise[i] != 0.0 ? device::atTemperature(out.card, kTnomC + rise[i]) : out.card;
        const ModelPoint m = modelAtIb(hotCard, o.ib * 1e3, o.vce);
        const double ev = (m.vbeV - o.vbe) * 1e3, ei = (m.icmA / (o.ic * 1e3) - 1) * 100;
        sumV += ev * ev;
        sumI += ei * ei;
        out.icWorstPct = std::max(out.icWorstPct, std::fabs(ei));
        if (rise[i] != 0.0) {
            const double cold = modelAtIb(out.card, o.ib * 1e3, o.vce).icmA;
            const double moved = std::fabs(m.icmA / cold - 1) * 100;
            if (moved > out.heatingIcPct) {
                out.heatingIcPct = moved;
                out.heatingSweep = o.sweep;
                out.heatingStep = o.step;
                out.heatingPoint = o.point;
            }
        }
    }
    out.vbeRmsmV = std::sqrt(sumV / double(used.size()));
    out.icRmsPct = std::sqrt(sumI / double(used.size()));
    if (!out.heated) std::fill(out.stepRiseK.begin(), out.stepRiseK.end(), 0.0);
    return out;
}

QString spiceModelLine(const GummelPoonFit& f, const QString& name) {
    QString n = name.simplified();
    n.replace(' ', '_');
    if (n.isEmpty()) n = QStringLiteral("QFIT");
    if (!f.ok()) return QStringLiteral("* no model: the record has no forward-active points");
    QStringList parts;
    for (const FittedValue& v : f.values) {
        const QString key = QString::fromLatin1(v.name);
        int decimals = 4;
        char format = 'f';
        if (key == QLatin1String("IS") || key == QLatin1String("ISE") ||
            key == QLatin1String("IKF")) {
            format = 'e';
        } else if (key == QLatin1String("BF") || key == QLatin1String("VAF")) {
            decimals = 2;
        } else if (key == QLatin1String("XTB")) {
            decimals = 3;
        }
        parts << QStringLiteral("%1=%2").arg(key, QString::number(v.value, format, decimals));
    }
    parts << QStringLiteral("TNOM=%1").arg(f.card.tnomC, 0, 'f', 0);
    return QStringLiteral(".model %1 NPN(%2)").arg(n, parts.join(' '));
}

}  // namespace bjtreport
