// Where the Gummel-Poon fit starts: from the table's IS, BF, NF and VAF, a few guesses of the
// knee and of recombination, since a fit from one start alone can settle where one parameter
// mimics another (a recombination diode below NE = 1 standing in for the knee).
#pragma once

#include <Eigen/Core>
#include <vector>

#include "report/fit_observations.h"

namespace bjtreport::gummelpoon {

// Full parameter vectors, the likeliest first: the knee where the measured gain shows one,
// else well above the highest collector current; recombination a few percent of the lowest
// base current, then a larger share at a softer slope.
std::vector<Eigen::VectorXd> startsFromTable(const std::vector<Observation>& obs,
                                             const std::vector<size_t>& used, double is, double bf,
                                             double nf, double vaf);

}  // namespace bjtreport::gummelpoon
