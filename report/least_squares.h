// The straight line through points by least squares, with its quality figures.
#pragma once

#include <vector>

namespace bjtreport {

struct Line {
    double slope, intercept;     // NaN for fewer than two points or no spread in x
    double r2, rms, slopeSigma;  // NaN for fewer than three points as well
};

// y = intercept + slope * x; r2 the coefficient of determination, rms the RMS residual and
// slopeSigma the slope's standard error.
Line leastSquaresLine(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace bjtreport
