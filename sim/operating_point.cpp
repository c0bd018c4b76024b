#include "sim/operating_point.h"

#include <algorithm>
#include <cmath>

namespace bjtsim {
namespace {

// Root of a decreasing function on [lo, hi] with f(lo) > 0 > f(hi): Newton steps while they stay
// inside the bracket and shrink fast enough, bisection otherwise (the classic rtsafe scheme).
// fdf(x, &f, &df) evaluates the function and its derivative.
template <typename F>
double safeRoot(F fdf, double lo, double hi, double tol) {
    double x = 0.5 * (lo + hi);
    double dxOld = hi - lo;
    double dx = dxOld;
    double f = 0.0;
    double df = 0.0;
    fdf(x, &f, &df);
    for (int i = 0; i < 200; ++i) {
        if (f > 0.0) {
            lo = x;
        } else if (f < 0.0) {
            hi = x;
        } else {
            return x;
        }
        const bool newtonOk = std::isfinite(df) && df < 0.0 && std::isfinite(f) &&
                              ((x - f / df) > lo) && ((x - f / df) < hi) &&
                              std::fabs(2.0 * f) <= std::fabs(dxOld * df);
        dxOld = dx;
        if (newtonOk) {
            dx = -f / df;
            x += dx;
        } else {
            dx = 0.5 * (hi - lo);
            x = lo + dx;
        }
        if (std::fabs(dx) < tol || hi - lo < tol) {
            return x;
        }
        fdf(x, &f, &df);
    }
    return x;
}

// The circuit with the emitter at a given voltage; rc and rb include the device's own series
// resistances.
struct Circuit {
    const device::TransistorParams& t;
    double rc, rb, vu, vi;

    // Collector node for a given base node: KCL at the collector, (vu - vc)/rc = ic.
    // Decreasing in vc; bracketed because far below both rails the collector junction conducts
    // forward (ic < 0), and above them the device can only sink current.
    double collector(double vb, device::TransistorCurrents* at) const {
        const double lo = std::min({vu, vb, 0.0}) - 1.0;
        const double hi = std::max({vu, vb, 0.0}) + 1.0;
        auto fdf = [&](double vc, double* f, double* df) {
            const device::TransistorCurrents c = device::npnCurrents(t, vb, vb - vc);
            *f = (vu - vc) / rc - c.ic;
            *df = -1.0 / rc + c.dicDvbc;
        };
        const double vc = safeRoot(fdf, lo, hi, 1e-13);
        *at = device::npnCurrents(t, vb, vb - vc);
        return vc;
    }

    // KCL at the base with the collector node following: (vi - vb)/rb = ib(vb, vc(vb)).
    double base() const {
        const double lo = std::min(vi, 0.0) - 0.5;
        const double hi = std::max(vi, 0.0) + 0.5;
        auto fdf = [&](double vb, double* f, double* df) {
            device::TransistorCurrents c;
            const double vc = collector(vb, &c);
            (void)vc;
            *f = (vi - vb) / rb - c.ib;
            // Implicit derivative of vc(vb) from the collector equation.
            const double dfcDvc = -1.0 / rc + c.dicDvbc;
            const double dfcDvb = -(c.dicDvbe + c.dicDvbc);
            const double dvcDvb = dfcDvc != 0.0 ? -dfcDvb / dfcDvc : 0.0;
            *df = -1.0 / rb - (c.dibDvbe + c.dibDvbc * (1.0 - dvcDvb));
        };
        return safeRoot(fdf, lo, hi, 1e-13);
    }
};

}  // namespace

OperatingPoint solveOperatingPoint(const device::TransistorParams& t, double rc, double rb,
                                   double vu, double vi) {
    // Internal base and collector nodes, relative to the internal emitter at ve.
    struct Nodes {
        double vb = 0.0, vc = 0.0, ic = 0.0, ib = 0.0;
    };
    auto withEmitterAt = [&](double ve) {
        const Circuit circuit{t, rc + t.rc, rb + t.rb, vu - ve, vi - ve};
        Nodes n;
        n.vb = circuit.base();
        device::TransistorCurrents c;
        n.vc = circuit.collector(n.vb, &c);
        n.ic = (vu - ve - n.vc) / (rc + t.rc);
        n.ib = (vi - ve - n.vb) / (rb + t.rb);
        return n;
    };
    Nodes n = withEmitterAt(0.0);
    if (t.re > 0.0) {
        // ve = RE (ic + ib). The emitter current moves little with ve (the circuit's resistors
        // hold it), so secant steps from the fixed-point guess settle in a few solves; should
        // they leave the bracket or stall, the safeguarded root finder takes over: the
        // residual falls as ve rises, so [0, top] brackets it.
        auto residual = [&](double x, Nodes* at) {
            *at = withEmitterAt(x);
            return t.re * (at->ic + at->ib) - x;
        };
        const double top = std::max({vu, vi, 0.0}) + 1.0;
        double x0 = 0.0, g0 = t.re * (n.ic + n.ib);
        double x1 = std::clamp(g0, 0.0, top);
        Nodes at;
        double g1 = residual(x1, &at);
        bool settled = false;
        for (int i = 0; i < 30 && !settled; ++i) {
            if (std::fabs(g1) < 1e-13 || g1 == g0) {
                settled = std::fabs(g1) < 1e-12;
                break;
            }
            const double x2 = x1 - g1 * (x1 - x0) / (g1 - g0);
            if (!(x2 >= 0.0 && x2 <= top)) break;
            x0 = x1;
            g0 = g1;
            x1 = x2;
            g1 = residual(x1, &at);
        }
        settled = settled || std::fabs(g1) < 1e-12;
        if (settled) {
            n = at;
        } else {
            auto fdf = [&](double x, double* f, double* df) {
                Nodes a, b;
                *f = residual(x, &a);
                *df = (residual(x + 1e-7, &b) - *f) / 1e-7;
            };
            n = withEmitterAt(safeRoot(fdf, 0.0, top, 1e-13));
        }
    }
    OperatingPoint op;
    op.vu = vu;
    op.vi = vi;
    // Currents through the resistors, and the terminals outside the device's own resistances:
    // these are what the board's readings imply.
    op.ic = n.ic;
    op.ib = n.ib;
    op.vce = vu - op.ic * rc;
    op.vbe = vi - op.ib * rb;
    return op;
}

}  // namespace bjtsim
