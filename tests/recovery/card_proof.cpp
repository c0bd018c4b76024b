/*
 * Checks a sweep record against a known transistor card by running the report program on the
 * record and solving the card and the fitted model in ngspice. proveCard first compares hFE and
 * VBE step by step at a fixed VCE, then the collector current at each recorded point in the whole
 * test circuit. What goes wrong on the way is collected in errors, while the failure lists and the
 * table only read the finished CardProof. An empty failure list therefore means something only
 * when errors is empty too.
 */
#include "tests/recovery/card_proof.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

#include "sweep/sweep_grid.h"
#include "tests/support/ngspice_circuit.h"
#include "tests/support/program_run.h"

namespace {

// The collector voltage at which hFE and VBE are solved, for the card and the fitted model alike;
// the reach of the circuit is worked out for the same voltage.
constexpr double kHfeVce = 1.0;
constexpr double kCelsius = 25.0;
constexpr double kSaturatedBelowV = 0.5;  // VCE of the flat region's start

// One point of "Analisi 1" in the record: its drives and the collector current of the means
// of the counts that got a reply.
struct RecordedIc {
    int step, point, dutyVu, dutyVi;
    double ic, vce;  // A, V
    bool lost;       // a reading got no reply
};

// Mean of the five counts from field `from` on, passing over empty ones: 100, 102, empty, 104, 102
// gives 408 / 4 = 102. With all five empty the result is NaN, which makes the point's current NaN
// and keeps it out of closedLoop's figures.
double meanOf(const QList<QByteArray>& fields, int from) {
    double sum = 0;
    int n = 0;
    for (int k = from; k < from + 5; ++k) {
        if (fields[k].isEmpty()) continue;
        sum += fields[k].toInt();
        ++n;
    }
    return n ? sum / n : std::nan("");
}

std::vector<RecordedIc> sweepOne(const QString& path, const sweep::Circuit& circuit,
                                 QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return {};
    }
    std::vector<RecordedIc> out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // Keeps the 26-field rows whose first field is 1; comments, rows of other sweeps and the
        // empty piece after the last newline drop out here.
        if (line.startsWith('#') || fields.size() != 26 || fields[0] != "1") continue;
        // The difference of the two means is turned into volts and then into mA; dividing by 1e3
        // gives amperes, so 3 mA is kept as 0.003.
        const double ic =
            circuit.collectormA(circuit.volts(meanOf(fields, 6) - meanOf(fields, 11))) / 1e3;
        // Looks at all twenty counts, fields 6 to 25, although the current and VCE use only the
        // first ten. The trim matters for the last field, which keeps a carriage return if the
        // lines end in CRLF.
        const bool lost =
            std::any_of(fields.begin() + 6, fields.end(),
                        [](const QByteArray& count) { return count.trimmed().isEmpty(); });
        out.push_back({fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt(),
                       ic, circuit.volts(meanOf(fields, 11)), lost});
    }
    if (out.empty()) *error = path + " holds no point of \"Analisi 1\"";
    return out;
}

// IC of `card` in the test circuit `circuit` at each recorded point against the recorded IC.
LoopFigures closedLoop(const QString& card, const sweep::Circuit& circuit,
                       const std::vector<RecordedIc>& measured, QString* error) {
    // Built in the order of the recorded points, so that solved[i] and drives[i] belong to
    // measured[i].
    std::vector<ngspice::Drive> drives;
    for (const RecordedIc& m : measured)
        drives.push_back({ngspice::level(m.dutyVu, circuit), ngspice::level(m.dutyVi, circuit)});
    const std::vector<ngspice::CircuitPoint> solved =
        ngspice::solveTestCircuit(card, kCelsius, drives, error, circuit);
    LoopFigures loop;
    // Without one solution for each point the two lists cannot be paired, so the figures go back
    // with no point counted.
    if (solved.size() != measured.size()) return loop;
    double sum = 0;
    for (size_t i = 0; i < measured.size(); ++i) {
        const RecordedIc& m = measured[i];
        // Written as a negation so that a NaN current is skipped as well. Points below the limit
        // would also inflate the relative error, which divides by this current.
        if (!(m.ic >= kLoopFromA)) continue;
        // A reply that came after its wait is taken for the next reading's: the point is not
        // what was measured, and its record says so by the reading it marks lost.
        if (m.lost) {
            // Counted after the current limit, so leftOut holds only points that would otherwise
            // have been compared.
            ++loop.leftOut;
            continue;
        }
        // Relative error, positive where the simulation gives more: 10.3 mA solved against 10.0 mA
        // recorded is 0.03.
        const double e = solved[i].ic(drives[i]) / m.ic - 1;
        sum += e * e;
        ++loop.points;
        if (m.vce < kSaturatedBelowV)
            loop.worstSaturated = std::max(loop.worstSaturated, std::fabs(e));
        else
            loop.worstActive = std::max(loop.worstActive, std::fabs(e));
        // A NaN error never passes this comparison, but it makes the sum and so the RMS NaN, which
        // loopFailures reports.
        if (std::fabs(e) > loop.worst) {
            loop.worst = std::fabs(e);
            loop.worstAt = QString("step %1 point %2").arg(m.step).arg(m.point);
        }
    }
    // With no point compared the RMS is NaN rather than a perfect 0.
    loop.rms = loop.points ? std::sqrt(sum / loop.points) : std::nan("");
    return loop;
}

double number(const QJsonValue& v) { return v.isDouble() ? v.toDouble() : std::nan(""); }

QString percent(double x, double truth) {
    return std::isfinite(x) ? QString("%1 %").arg(100 * (x / truth - 1), 6, 'f', 2) : "     -";
}

}  // namespace

// Returns early when the report fails, prints no JSON object, or the record's points cannot be
// read; other errors are added and the work goes on, so a proof with errors may be only partly
// filled.
CardProof proveCard(const QString& reportExe, const QString& recordFile, const QString& card,
                    const ProofSetup& setup) {
    CardProof p;
    const ProgramRun run =
        runProgram(reportExe, setup.reportOptions + QStringList{"--json", recordFile});
    if (run.status != 0) {
        p.errors << QString("bjt-report failed (exit %1): %2")
                        .arg(run.status)
                        .arg(QString::fromLocal8Bit(run.err).trimmed());
        return p;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out, &parseError);
    if (!doc.isObject()) {
        p.errors << "bjt-report --json is no JSON object: " + parseError.errorString();
        return p;
    }
    p.report = doc.object();
    p.fitted = p.report.value("spice").toString();
    if (!p.fitted.startsWith(".model ")) p.errors << "no .model line in the report";
    const QJsonObject circuit = p.report.value("circuit").toObject();
    // An absent figure reads as 0 here, which the check for positive values below turns into an
    // error.
    p.read.supplyVolts = circuit.value("supply_V").toDouble();
    p.read.collectorOhms = circuit.value("rc_ohm").toDouble();
    p.read.baseOhms = circuit.value("rb_ohm").toDouble();
    if (!(p.read.supplyVolts > 0 && p.read.collectorOhms > 0 && p.read.baseOhms > 0))
        p.errors << "the report names no circuit it read the record with";
    // Two circuits are in play: board is the one the card is solved in, p.read the one the report
    // assumed. They differ when the options give the report other values than the board's.
    const sweep::Circuit& board = setup.board;

    // The card's truth at each step's base drive, with the collector held at 1 V.
    std::vector<double> vi;
    for (int s = 0; s < sweep::kSteps; ++s) vi.push_back(ngspice::level(sweep::baseDuty(s), board));
    QString error;
    const std::vector<ngspice::Bias> truth =
        ngspice::solveAtBaseDrive(card, kCelsius, kHfeVce, vi, &error, board);
    if (!error.isEmpty()) p.errors << "the card in ngspice: " + error;
    std::vector<double> ib;
    for (const ngspice::Bias& t : truth) ib.push_back(t.ib);
    std::vector<ngspice::Bias> model;
    if (p.errors.isEmpty()) {
        // The model is solved at the base currents the card drew, so both are compared at the same
        // IB even if their VBE differs. After any earlier error this is skipped, and the model's
        // figures become NaN below.
        model = ngspice::solveAtBaseCurrent(p.fitted, kCelsius, kHfeVce, ib, &error);
        if (!error.isEmpty()) p.errors << "the fitted model in ngspice: " + error;
    }
    const QJsonArray steps = p.report.value("steps").toArray();
    // The most collector current the circuit can give with VCE at 1 V, taken at the last point's
    // drive. With 4.8 V and 335 ohm it is 3.8 / 335, about 11.3 mA; a step whose true current is
    // not below that is marked unreachable.
    const double reach =
        (ngspice::level(sweep::collectorDuty(sweep::kPoints - 1), board) - kHfeVce) /
        board.collectorOhms;
    for (size_t s = 0; s < truth.size(); ++s) {
        StepProof st;
        st.step = int(s);
        st.ibTrue = truth[s].ib;
        st.hfeTrue = truth[s].ic / truth[s].ib;
        st.vbeTrue = truth[s].vbe;
        st.reachable = truth[s].ic < reach;
        // A step the report does not hold gives an undefined value, and so NaN.
        st.hfeMeasured = number(steps.at(int(s)).toObject().value("hfe"));
        st.hfeModel = s < model.size() ? model[s].ic / model[s].ib : std::nan("");
        st.vbeModel = s < model.size() ? model[s].vbe : std::nan("");
        p.steps.push_back(st);
    }

    // The counts are converted with the circuit the report used, so these are the currents as the
    // report read them.
    const std::vector<RecordedIc> measured = sweepOne(recordFile, p.read, &error);
    if (!error.isEmpty()) {
        p.errors << error;
        return p;
    }
    // The card runs in the board's circuit and the fitted model in the one it was fitted with,
    // both against the same recorded currents. The card's own figures show how far the record
    // itself strays from the truth.
    p.cardLoop = closedLoop(card, board, measured, &error);
    if (!error.isEmpty()) p.errors << "the card in the test circuit: " + error;
    if (!p.fitted.isEmpty()) p.fitLoop = closedLoop(p.fitted, p.read, measured, &error);
    if (!error.isEmpty()) p.errors << "the fitted model in the test circuit: " + error;
    return p;
}

namespace {

// "step S: WHAT V, true T (OFF UNIT)" where the value misses its bound, else nothing.
QString miss(const StepProof& s, const char* what, double value, double truth, double off,
             double bound, int decimals, const char* unit) {
    // off and bound share the unit of the text: hFE 212 against 200 is off by 6, which a bound of
    // 5 reports as "(6.00 %)". A NaN fails the comparison and is reported too.
    if (std::fabs(off) <= bound) return {};
    return QString("step %1: %2 %3, true %4 (%5 %6)")
        .arg(s.step)
        .arg(what)
        .arg(value, 0, 'f', decimals)
        .arg(truth, 0, 'f', decimals)
        .arg(off, 0, 'f', 2)
        .arg(unit);
}

}  // namespace

QStringList CardProof::measuredHfeFailures() const {
    QStringList out;
    for (const StepProof& s : steps)
        if (s.reachable)
            out << miss(s, "the measured hFE", s.hfeMeasured, s.hfeTrue,
                        100 * (s.hfeMeasured / s.hfeTrue - 1), 100 * kMeasuredHfeBound, 1, "%");
    // miss returns an empty string for each value within its bound; these are taken out so that
    // isEmpty means no failure.
    out.removeAll(QString());
    return out;
}

// Covers unreachable steps too, since both sides come from ngspice and not from the board. hFE is
// compared in percent, VBE in millivolts.
QStringList CardProof::modelFailures() const {
    QStringList out;
    for (const StepProof& s : steps) {
        out << miss(s, "the model's hFE", s.hfeModel, s.hfeTrue, 100 * (s.hfeModel / s.hfeTrue - 1),
                    100 * kModelHfeBound, 1, "%");
        out << miss(s, "the model's VBE/V", s.vbeModel, s.vbeTrue, 1000 * (s.vbeModel - s.vbeTrue),
                    1000 * kModelVbeBoundV, 4, "mV");
    }
    out.removeAll(QString());
    return out;
}

QStringList CardProof::loopFailures() const {
    QStringList out;
    // Negated so that a NaN RMS, as when no point was compared, counts as a failure. Only the
    // fitted model is judged here; cardLoop is left to the caller.
    if (!(fitLoop.rms <= kLoopRmsBound))
        out << QString("closed loop: RMS %1 % over %2 points")
                   .arg(100 * fitLoop.rms)
                   .arg(fitLoop.points);
    if (!(fitLoop.worst <= kLoopWorstBound))
        out << QString("closed loop: worst %1 % at %2")
                   .arg(100 * fitLoop.worst)
                   .arg(fitLoop.worstAt);
    return out;
}

QString CardProof::table(const QString& title) const {
    QString t = title + "\n";
    t += "step   IB/uA  hFE true  measured    (off)     model    (off)  VBE true/mV  model/mV  "
         "(off/mV)\n";
    for (const StepProof& s : steps)
        t += QString("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10%11\n")
                 .arg(s.step, 4)
                 .arg(s.ibTrue * 1e6, 7, 'f', 3)
                 .arg(s.hfeTrue, 9, 'f', 2)
                 .arg(s.hfeMeasured, 9, 'f', 2)
                 .arg(percent(s.hfeMeasured, s.hfeTrue), 8)
                 .arg(s.hfeModel, 9, 'f', 2)
                 .arg(percent(s.hfeModel, s.hfeTrue), 8)
                 .arg(s.vbeTrue * 1e3, 12, 'f', 2)
                 .arg(s.vbeModel * 1e3, 9, 'f', 2)
                 .arg((s.vbeModel - s.vbeTrue) * 1e3, 9, 'f', 2)
                 .arg(s.reachable ? "" : "  (VCE 1 V beyond the circuit's reach)");
    // Each arg fills the lowest-numbered marker still left, so %8, though second in the text,
    // takes the last argument, leftOut. New markers must keep the numbers in step with the calls.
    t += QString(
             "closed loop, IC >= 0.5 mA, %1 points (%8 with a lost reading left out): fitted model "
             "RMS %2 %, worst %3 % (%4); "
             "the card itself RMS %5 %, worst %6 % (%7)\n")
             .arg(fitLoop.points)
             .arg(100 * fitLoop.rms, 0, 'f', 2)
             .arg(100 * fitLoop.worst, 0, 'f', 2)
             .arg(fitLoop.worstAt)
             .arg(100 * cardLoop.rms, 0, 'f', 2)
             .arg(100 * cardLoop.worst, 0, 'f', 2)
             .arg(cardLoop.worstAt)
             .arg(fitLoop.leftOut);
    t += QString(
             "  worst where VCE >= 0.5 V: fitted %1 %, the card %2 %; below: fitted %3 %, the "
             "card %4 %\n")
             .arg(100 * fitLoop.worstActive, 0, 'f', 2)
             .arg(100 * cardLoop.worstActive, 0, 'f', 2)
             .arg(100 * fitLoop.worstSaturated, 0, 'f', 2)
             .arg(100 * cardLoop.worstSaturated, 0, 'f', 2);
    t += "fitted: " + fitted + "\n";
    const QJsonObject model = report.value("model").toObject();
    QStringList values;
    // Numbers are printed with four significant digits and nested objects as compact JSON; entries
    // of other kinds, such as null, are left out.
    for (auto it = model.begin(); it != model.end(); ++it)
        if (it.value().isDouble() || it.value().isObject())
            values << it.key() + "=" +
                          (it.value().isDouble()
                               ? QString::number(it.value().toDouble(), 'g', 4)
                               : QString::fromUtf8(QJsonDocument(it.value().toObject())
                                                       .toJson(QJsonDocument::Compact)));
    t += "model: " + values.join(' ') + "\n";
    return t;
}
