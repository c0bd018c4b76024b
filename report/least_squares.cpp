#include "report/least_squares.h"

#include <cmath>
#include <limits>

namespace bjtreport {

Line leastSquaresLine(const std::vector<double>& x, const std::vector<double>& y) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Line l{nan, nan, nan, nan, nan};
    const size_t n = x.size();
    if (n < 2) return l;
    // A value without a reading behind it gives no line, not one of NaNs that looks fitted.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return l;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
        syy += (y[i] - my) * (y[i] - my);
    }
    if (!(sxx > 1e-12)) return l;
    l.slope = sxy / sxx;
    l.intercept = my - l.slope * mx;
    if (n < 3) return l;
    double ssr = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = y[i] - (l.intercept + l.slope * x[i]);
        ssr += r * r;
    }
    // Points that do not vary say nothing of how well a line fits them.
    l.r2 = syy > 0 ? 1.0 - ssr / syy : nan;
    l.rms = std::sqrt(ssr / double(n));
    l.slopeSigma = std::sqrt(ssr / double(n - 2) / sxx);
    return l;
}

}  // namespace bjtreport
