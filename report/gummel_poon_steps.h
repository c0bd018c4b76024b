// The Gummel-Poon fit's steps, in the order the fit takes them: the forward-active set from
// its starts with what the data does not fix held, the self-heating where the data shows it,
// BR from the saturated corners, and the figures of the final fit.
#pragma once

#include <QStringList>
#include <vector>

#include "report/fit_observations.h"
#include "report/gummel_poon_parameters.h"
#include "report/gummel_poon_result.h"

namespace bjtreport::gummelpoon {

// Every group of `g` free from each start, the best kept; then what the data does not fix
// held at SPICE's default, one group at a time, `g` left with the groups that stay free. The
// names of values the data pushed past their physical limit go to `pastLimit`.
Solution fitForwardActive(const std::vector<Observation>& obs, const std::vector<size_t>& used,
                          const std::vector<Eigen::VectorXd>& starts, Groups& g,
                          QStringList& pastLimit);

// The heating fitted beside the rest where the data shows it and the fit is better for it.
void fitSelfHeating(const std::vector<Observation>& obs, const std::vector<size_t>& used, Groups& g,
                    Solution& s);

// BR fitted to the saturated points, the forward set held, where they fix it: `used` then
// takes them in, and s's chi^2 is that of all its points. Where they do not, none is used.
void fitReverseGain(std::vector<Observation>& obs, std::vector<size_t>& used, Groups& g,
                    Solution& s);

// The fitted values and their sigmas, the card, and how the final fit meets its points.
void summarise(GummelPoonFit& out, const std::vector<Observation>& obs,
               const std::vector<size_t>& used, const Solution& s, const Groups& g);

}  // namespace bjtreport::gummelpoon
