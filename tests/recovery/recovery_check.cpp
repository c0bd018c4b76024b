/*
 * Judges a fitted transistor model against the one simulated, by running the report program on a
 * results file. The model's numbers are read from the JSON it prints, then compared in two ways:
 * parameter by parameter with the truth, and as a predicted VBE against the file's own measured
 * points. Misses gather as text in one result, which a formatter turns into a table line; only a
 * report without a usable model ends the check early.
 */
#include "tests/recovery/recovery_check.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <cmath>

namespace {

constexpr double kBoltzmann = 1.380649e-23, kCharge = 1.602176634e-19;

// `truth` must be positive, since it scales the result with its own sign.
double relative(double fitted, double truth) { return std::abs(fitted - truth) / truth; }

// Row 0 of a results file: VBE (V), IB (mA) of each base step's last point; row 50: VCE, IC
// of that same point.
struct StepEnd {
    double vbe, ibMilliamperes, vce;
};

// On failure fills `error` and returns an empty list; on success leaves `error` untouched, so the
// caller passes it in empty.
QList<StepEnd> stepEnds(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = "cannot read " + path;
        return {};
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Rows 0 to 50; blank lines were dropped above, so a trailing newline does not count.
    if (lines.size() != 51) {
        *error = QString("%1 has %2 lines").arg(path).arg(lines.size());
        return {};
    }
    auto field = [&](int row, int column) {
        // A decimal comma is accepted. Text that is no number reads as 0, and an IB of 0 makes the
        // caller skip the step.
        return lines[row].split(';')[column].trimmed().replace(',', '.').toDouble();
    };
    QList<StepEnd> out;
    for (int p = 0; p < 8; ++p)
        out.append({field(0, 2 * p), field(0, 2 * p + 1), field(50, 2 * p)});
    return out;
}

}  // namespace

QString TrueTransistor::card() const {
    return QString("IS=%1 BF=%2 NF=%3 VAF=%4").arg(is, 0, 'g', 4).arg(bf).arg(nf).arg(vaf);
}

Recovery checkRecovery(const QString& reportExe, const QString& resultsFile,
                       const TrueTransistor& truth) {
    Recovery r;
    QProcess report;
    report.start(reportExe, {"--json", resultsFile});
    // The exit code means something only after a normal exit, so a timeout or crash is tested
    // first.
    if (!report.waitForFinished(60000) || report.exitStatus() != QProcess::NormalExit ||
        report.exitCode() != 0) {
        r.failures << QString("bjt-report failed (exit %1): %2")
                          .arg(report.exitCode())
                          .arg(QString::fromLocal8Bit(report.readAllStandardError()).trimmed());
        return r;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(report.readAllStandardOutput(), &parseError);
    if (!doc.isObject()) {
        r.failures << "bjt-report --json is no JSON object: " + parseError.errorString();
        return r;
    }
    r.report = doc.object();
    const QJsonObject model = r.report.value("model").toObject();
    // Every missing name is reported before giving up; without a "model" object that makes five
    // failures.
    for (const char* key : {"IS", "BF", "NF", "VAF", "TNOM"})
        if (!model.value(key).isDouble()) r.failures << QString("model has no number %1").arg(key);
    if (!r.failures.isEmpty()) return r;
    r.is = model.value("IS").toDouble();
    r.bf = model.value("BF").toDouble();
    r.nf = model.value("NF").toDouble();
    r.vaf = model.value("VAF").toDouble();
    r.tnom = model.value("TNOM").toDouble();
    // Rounded for display; the checks below use the unrounded values.
    r.fitted = QString("IS=%1 BF=%2 NF=%3 VAF=%4")
                   .arg(r.is, 0, 'g', 3)
                   .arg(r.bf, 0, 'f', 1)
                   .arg(r.nf, 0, 'f', 3)
                   .arg(r.vaf, 0, 'f', 1);

    // IS has no bound of its own: it counts only through the VBE it predicts below.
    if (relative(r.bf, truth.bf) > kBfTolerance)
        r.failures << QString("BF %1, true %2: %3 % off")
                          .arg(r.bf)
                          .arg(truth.bf)
                          .arg(100 * relative(r.bf, truth.bf), 0, 'f', 1);
    if (relative(r.nf, truth.nf) > kNfTolerance)
        r.failures << QString("NF %1, true %2: %3 % off")
                          .arg(r.nf)
                          .arg(truth.nf)
                          .arg(100 * relative(r.nf, truth.nf), 0, 'f', 1);
    if (relative(r.vaf, truth.vaf) > kVafTolerance)
        r.failures << QString("VAF %1, true %2: %3 % off")
                          .arg(r.vaf)
                          .arg(truth.vaf)
                          .arg(100 * relative(r.vaf, truth.vaf), 0, 'f', 1);

    // The input characteristic the fitted model gives, IB = IS/BF (exp(VBE/(NF VT)) - 1) at
    // TNOM, solved for VBE at each measured IB.
    QString error;
    const QList<StepEnd> ends = stepEnds(resultsFile, &error);
    if (!error.isEmpty()) r.failures << error;
    // TNOM is in Celsius: 27 gives 0.02586 V.
    const double vt = kBoltzmann * (r.tnom + 273.15) / kCharge;
    for (int p = 0; p < ends.size(); ++p) {
        const StepEnd& e = ends[p];
        if (e.vce < kActiveVce || e.ibMilliamperes <= 0) continue;
        // With IB 0.01 mA, BF 200, IS 1e-14, NF 1 and 27 degrees, the ratio is 2e11, its logarithm
        // 26.02, and VBE 0.673 V.
        const double predicted = r.nf * vt * std::log1p(e.ibMilliamperes * 1e-3 * r.bf / r.is);
        const double off = std::abs(predicted - e.vbe);
        r.worstVbeMillivolts = std::max(r.worstVbeMillivolts, off * 1000);
        ++r.vbeSteps;
        if (off > kVbeToleranceVolts)
            r.failures << QString("step %1: VBE %2 V measured at IB %3 mA, the model gives %4 V")
                              .arg(p)
                              .arg(e.vbe)
                              .arg(e.ibMilliamperes)
                              .arg(predicted, 0, 'f', 4);
    }
    // A single point could be met by shifting IS alone; a second also tests the slope.
    if (r.vbeSteps < 2) r.failures << "fewer than two base steps out of saturation";
    return r;
}

QString recoveryLine(const TrueTransistor& truth, const Recovery& r) {
    // Signed, unlike relative(), so the table shows which way the fit errs.
    auto pct = [](double fitted, double t) { return 100 * (fitted - t) / t; };
    return QString(
               "%1 | true %2 | fitted %3 | BF %4 %, NF %5 %, VAF %6 %, IS x%7 | VBE worst "
               "%8 mV over %9 steps")
        .arg(truth.name, -8)
        .arg(truth.card())
        .arg(r.fitted)
        .arg(pct(r.bf, truth.bf), 0, 'f', 1)
        .arg(pct(r.nf, truth.nf), 0, 'f', 1)
        .arg(pct(r.vaf, truth.vaf), 0, 'f', 1)
        .arg(r.is / truth.is, 0, 'f', 2)
        .arg(r.worstVbeMillivolts, 0, 'f', 1)
        .arg(r.vbeSteps);
}
