#include "series/point_measurement.h"

#include <algorithm>
#include <cmath>

namespace series {

QString outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Measured:
            return QStringLiteral("misurata");
        case Outcome::NoPart:
            return QStringLiteral("nessuna parte nello zoccolo");
        case Outcome::NoGain:
            return QStringLiteral("guadagno insufficiente (parte inversa?)");
        case Outcome::Saturated:
            return QStringLiteral("satura al punto di lavoro");
        case Outcome::BoardLost:
            return QStringLiteral("scheda persa");
        case Outcome::Stopped:
            return QStringLiteral("interrotta");
    }
    return {};
}

QString outcomeFileWhy(Outcome outcome) {
    switch (outcome) {
        case Outcome::Measured:
            return {};
        case Outcome::NoPart:
            return QStringLiteral("no part in the socket");
        case Outcome::NoGain:
            return QStringLiteral("no gain: IC below the target at full base drive");
        case Outcome::Saturated:
            return QStringLiteral("saturated at the operating point");
        case Outcome::BoardLost:
            return QStringLiteral("board lost");
        case Outcome::Stopped:
            return QStringLiteral("stopped");
    }
    return {};
}

namespace {

// Below this many counts across the collector resistor at full base drive, nothing conducts.
constexpr double kLeastDropCounts = 5;
constexpr int kTopDuty = 255;
// How far the collector duty may move to bracket VCE, and the base duty to bracket IC once
// found, before the part is taken not to get there.
constexpr int kMostCollectorMoves = 24;
constexpr int kMostBaseShifts = 3;
constexpr int kReadTries = 3;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

Figure lerp(const Figure& a, const Figure& b, double t) {
    return {lerp(a.value, b.value, t), lerp(a.sigma, b.sigma, t)};
}

// Mean and standard deviation of a running set of values.
class Spread {
public:
    void add(double x) {
        ++n_;
        sum_ += x;
        sumSq_ += x * x;
    }
    double mean() const { return n_ ? sum_ / n_ : 0.0; }
    double sigma() const {
        if (n_ < 2) return 0.0;
        const double m = mean();
        return std::sqrt(std::max(0.0, (sumSq_ - n_ * m * m) / (n_ - 1)));
    }

private:
    int n_ = 0;
    double sum_ = 0, sumSq_ = 0;
};

// A point at VCE interpolated between two collector duties at one base duty.
struct AlongVce {
    double icMa = 0;
    Figure vbeV, ibUa, hfe;
    MeasuredPoint low, high;
};

class Run {
public:
    Run(BoardAccess& board, const sweep::Circuit& circuit, const Target& target,
        const MeasurementSettings& settings)
        : board_(board), circuit_(circuit), target_(target), settings_(settings) {}

    PointResult run();

private:
    int collectorDutyFor(double icMa) const {
        const double volts = target_.vceV + icMa * 1e-3 * circuit_.collectorOhms;
        return std::clamp(static_cast<int>(std::lround(volts / circuit_.supplyVolts * 255.0)), 0,
                          kTopDuty);
    }
    // Both drives set, then the wait of whichever filter moved (the base's when both did).
    bool drive(int collectorDuty, int baseDuty) {
        const bool baseMoved = baseDuty != baseDuty_;
        const bool collectorMoved = collectorDuty != collectorDuty_;
        if (!board_.setDrives(collectorDuty, baseDuty)) return fail(Outcome::BoardLost);
        collectorDuty_ = collectorDuty;
        baseDuty_ = baseDuty;
        const uint32_t ms = baseMoved        ? settings_.baseSettleMs
                            : collectorMoved ? settings_.collectorSettleMs
                                             : 0;
        if (ms && !board_.wait(ms)) return fail(Outcome::Stopped);
        return true;
    }
    bool readPoint(int readings, MeasuredPoint* point, double* dropCounts = nullptr);
    bool alongVce(int baseDuty, int firstCollectorDuty, AlongVce* out);
    bool fail(Outcome why) {
        outcome_ = why;
        return false;
    }
    PointResult failedWith(Outcome why) {
        outcome_ = why;
        return failed();
    }
    PointResult failed() const {
        PointResult r;
        r.outcome = outcome_;
        r.target = target_;
        return r;
    }

    BoardAccess& board_;
    const sweep::Circuit circuit_;
    const Target target_;
    const MeasurementSettings settings_;
    int collectorDuty_ = -1;
    int baseDuty_ = -1;
    Outcome outcome_ = Outcome::Stopped;
};

bool Run::readPoint(int readings, MeasuredPoint* point, double* dropCounts) {
    Spread ic, vce, vbe, ib, hfe, drop;
    for (int k = 0; k < std::max(1, readings); ++k) {
        Reading r;
        // One lost reply is the line's; a board that misses several in a row is gone.
        int tries = 0;
        while (!board_.read(&r)) {
            if (++tries == kReadTries) return fail(Outcome::BoardLost);
        }
        const double icMa = circuit_.collectormA(circuit_.volts(r.vu - r.vce));
        const double ibUa = circuit_.basemA(circuit_.volts(r.vi - r.vbe)) * 1e3;
        drop.add(r.vu - r.vce);
        ic.add(icMa);
        vce.add(circuit_.volts(r.vce));
        vbe.add(circuit_.volts(r.vbe));
        ib.add(ibUa);
        if (ibUa > 0) hfe.add(icMa * 1e3 / ibUa);
    }
    point->collectorDuty = collectorDuty_;
    point->baseDuty = baseDuty_;
    point->icMa = ic.mean();
    point->vceV = vce.mean();
    point->vbeV = {vbe.mean(), vbe.sigma()};
    point->ibUa = {ib.mean(), ib.sigma()};
    // The ratio of the means: a mean of per-reading ratios leans upwards with the noise of IB.
    point->hfe = {ib.mean() > 0 ? ic.mean() * 1e3 / ib.mean() : 0.0, hfe.sigma()};
    if (dropCounts) *dropCounts = drop.mean();
    return true;
}

// At one base duty: the two collector duties whose VCE bracket the target, each read in full,
// and the figures interpolated between them at the target VCE.
bool Run::alongVce(int baseDuty, int firstCollectorDuty, AlongVce* out) {
    int duty = firstCollectorDuty;
    if (!drive(duty, baseDuty)) return false;
    MeasuredPoint p;
    if (!readPoint(settings_.searchReadings, &p)) return false;
    // From the current this base duty gives, the collector duty that puts VCE at the target.
    duty = collectorDutyFor(p.icMa);
    if (!drive(duty, baseDuty) || !readPoint(settings_.searchReadings, &p)) return false;
    const int step = p.vceV < target_.vceV ? 1 : -1;
    for (int moves = 0;; ++moves) {
        const int next = duty + step;
        if (moves == kMostCollectorMoves || next < 0 || next > kTopDuty)
            return fail(step > 0 ? Outcome::Saturated : Outcome::NoGain);
        MeasuredPoint q;
        if (!drive(next, baseDuty) || !readPoint(settings_.searchReadings, &q)) return false;
        if ((step > 0) == (q.vceV >= target_.vceV)) break;
        duty = next;
    }
    const int low = step > 0 ? duty : duty - 1;
    if (!drive(low, baseDuty) || !readPoint(settings_.readings, &out->low)) return false;
    if (!drive(low + 1, baseDuty) || !readPoint(settings_.readings, &out->high)) return false;
    const double span = out->high.vceV - out->low.vceV;
    if (!(span > 0)) return fail(Outcome::Saturated);
    const double t = (target_.vceV - out->low.vceV) / span;
    out->icMa = lerp(out->low.icMa, out->high.icMa, t);
    out->vbeV = lerp(out->low.vbeV, out->high.vbeV, t);
    out->ibUa = lerp(out->low.ibUa, out->high.ibUa, t);
    out->hfe = lerp(out->low.hfe, out->high.hfe, t);
    return true;
}

PointResult Run::run() {
    if (!drive(0, 0)) return failed();
    const int collectorDuty = collectorDutyFor(target_.icMa);
    MeasuredPoint p;
    double drop = 0;
    // Full base drive: the most current any part gives here.
    if (!drive(collectorDuty, kTopDuty) || !readPoint(settings_.searchReadings, &p, &drop))
        return failed();
    if (drop < kLeastDropCounts) return failedWith(Outcome::NoPart);
    if (p.icMa < target_.icMa) return failedWith(Outcome::NoGain);
    // No base drive: a part that still carries the target current is shorted or saturated.
    if (!drive(collectorDuty, 0) || !readPoint(settings_.searchReadings, &p)) return failed();
    if (p.icMa >= target_.icMa) return failedWith(Outcome::Saturated);

    // The two neighbouring base duties whose currents bracket the target.
    int lo = 0, hi = kTopDuty;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (!drive(collectorDuty, mid) || !readPoint(settings_.searchReadings, &p)) return failed();
        (p.icMa < target_.icMa ? lo : hi) = mid;
    }
    if (!drive(collectorDutyFor(target_.icMa), hi)) return failed();
    if (settings_.soakMs && !board_.wait(settings_.soakMs)) return failedWith(Outcome::Stopped);

    AlongVce lower, upper;
    for (int shift = 0;; ++shift) {
        if (!alongVce(lo, collectorDuty_, &lower) || !alongVce(hi, collectorDuty_, &upper))
            return failed();
        // Read at the target VCE, the bracket may have moved by the Early effect or the
        // part's warming: one duty along, as often as needed.
        if (shift < kMostBaseShifts && lower.icMa > target_.icMa && lo > 0) {
            --lo, --hi;
        } else if (shift < kMostBaseShifts && upper.icMa < target_.icMa && hi < kTopDuty) {
            ++lo, ++hi;
        } else {
            break;
        }
    }
    const double span = upper.icMa - lower.icMa;
    if (!(span > 0)) return failedWith(Outcome::NoGain);
    const double t = (target_.icMa - lower.icMa) / span;
    // Still not bracketed after the shifts: a number from there would be an extrapolation.
    if (t < -0.5 || t > 1.5) return failedWith(Outcome::NoGain);
    const Figure vbe = lerp(lower.vbeV, upper.vbeV, t);
    // With VCE below VBE the collector junction conducts: the ratio there is forced by the
    // circuit, not the part's gain.
    if (target_.vceV < vbe.value) return failedWith(Outcome::Saturated);
    PointResult r;
    r.outcome = Outcome::Measured;
    r.target = target_;
    r.vbeV = vbe;
    r.ibUa = lerp(lower.ibUa, upper.ibUa, t);
    r.hfe = {target_.icMa * 1e3 / r.ibUa.value, lerp(lower.hfe.sigma, upper.hfe.sigma, t)};
    r.brackets = {lower.low, lower.high, upper.low, upper.high};
    return r;
}

}  // namespace

PointResult measureAtTarget(BoardAccess& board, const sweep::Circuit& circuit, const Target& target,
                            const MeasurementSettings& settings) {
    return Run(board, circuit, target, settings).run();
}

}  // namespace series
