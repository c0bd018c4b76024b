#pragma once
// A seeded series of parts as a batch of one type measures at one operating point: VBE scattered
// about 650 mV and hFE about 250 by a few percent, with the same parts for the same seed on every
// machine (mt19937 is fixed by the standard; the normal draw is done here, not by the library).

#include <cmath>
#include <random>
#include <vector>

#include "matching/part.h"

namespace seeded {

// vbeScatterMv and hfeScatterPct are the standard deviations of the draws.
inline std::vector<matching::Part> seededParts(unsigned seed, int count, double vbeScatterMv = 1.5,
                                               double hfeScatterPct = 4) {
    std::mt19937 random(seed);
    const auto uniform = [&] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
    const auto normal = [&] {
        return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    };
    std::vector<matching::Part> parts;
    for (int i = 0; i < count; ++i) {
        matching::Part p;
        p.label = QStringLiteral("Q%1").arg(i + 1);
        p.vbeV = 0.650 + normal() * vbeScatterMv / 1000;
        p.hfe = 250 * (1 + normal() * hfeScatterPct / 100);
        p.vbeSigmaV = 20e-6;
        p.hfeSigma = 0.5;
        p.file = p.label + QStringLiteral(".txt");
        parts.push_back(p);
    }
    return parts;
}

}  // namespace seeded
