/*
 * Turns the calibration section of the configuration file into checked figures and writes such
 * figures back. Reading is all or nothing: four figures are parsed and range-checked in turn, and
 * the first bad one ends the read with a message instead of a calibration. The range checks are
 * shared with the calibration window, so a typed figure and a stored one meet the same limits.
 * Both directions use one fixed number format, while messages to the user follow the system's
 * locale.
 */
#include "link/calibration_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "platform/inifile.h"

namespace boardlink {
namespace {

const QString kSection = QStringLiteral("Calibration");
const QString kBandgap = QStringLiteral("Bandgap");
const QString kCollector = QStringLiteral("RC");
const QString kBase = QStringLiteral("RB");
const QString kSupply = QStringLiteral("Supply");
const QString kUseForReadouts = QStringLiteral("UseForReadouts");

// The file's numbers: "." as the decimal point and no grouping, whatever the user's locale.
QLocale fileLocale() {
    // Refusing group separators makes "1,100" an error rather than 1100. Omitting them writes
    // 56000.0 without a comma, which the reader would refuse.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return c;
}

// Both limits are accepted. The test is written as "inside the range" so that a NaN, which fails
// every comparison, is reported as a problem too. Ten significant digits keep a limit such as 1e8
// from being shown with an exponent.
QString rangeProblem(double value, double least, double most, const char* unit) {
    if (value >= least && value <= most) return QString();
    QLocale user = QLocale::system();
    user.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("fuori da %1-%2 %3")
        .arg(user.toString(least, 'g', 10), user.toString(most, 'g', 10),
             QString::fromLatin1(unit));
}

// One row of the table in readCalibration. It owns nothing: the name refers to a constant above
// and `into` points into the caller's local figures, so a row must not outlive that call.
struct Key {
    const QString& name;
    QString (*problem)(double);
    double* into;
};

}  // namespace

QString bandgapProblem(double volts) {
    return rangeProblem(volts, kLeastBandgapVolts, kMostBandgapVolts, "V");
}
QString supplyProblem(double volts) {
    return rangeProblem(volts, kLeastSupplyVolts, kMostSupplyVolts, "V");
}
QString collectorProblem(double ohms) {
    return rangeProblem(ohms, kLeastCollectorOhms, kMostCollectorOhms, "ohm");
}
QString baseProblem(double ohms) {
    return rangeProblem(ohms, kLeastBaseOhms, kMostBaseOhms, "ohm");
}

StoredCalibration readCalibration(const QString& iniPath) {
    const platform::IniFile ini(iniPath);
    StoredCalibration stored;
    // As "Opened": a whole number by the program's own conversion, any but 0 meaning yes.
    stored.useForReadouts = ini.ReadInteger(kSection, kUseForReadouts, 0) != 0;

    // Filled figure by figure but copied to the result only after the last check, so a caller
    // never gets a half-read calibration.
    sweep::CircuitCalibration c;
    // The order here decides which figure is named when several are bad.
    const Key keys[] = {{kBandgap, bandgapProblem, &c.bandgapVolts},
                        {kCollector, collectorProblem, &c.collectorOhms},
                        {kBase, baseProblem, &c.baseOhms},
                        {kSupply, supplyProblem, &c.supplyVolts}};
    // A section without any of the four is no calibration at all, which needs no word.
    bool any = false;
    // A key with an empty value counts as absent, here and in the loop below.
    for (const Key& k : keys) any = any || !ini.ReadString(kSection, k.name, QString()).isEmpty();
    if (!any) return stored;

    const QLocale numbers = fileLocale();
    for (const Key& k : keys) {
        const QString text = ini.ReadString(kSection, k.name, QString());
        QString why;
        if (text.isEmpty()) {
            why = QStringLiteral("manca %1").arg(k.name);
        } else {
            bool ok = false;
            const double v = numbers.toDouble(text, &ok);
            if (!ok)
                why = QStringLiteral("%1 \"%2\" non è un numero").arg(k.name, text.left(40));
            else if (const QString range = k.problem(v); !range.isEmpty())
                why = QStringLiteral("%1 %2 %3").arg(k.name, text.left(40), range);
            else
                *k.into = v;
        }
        if (!why.isEmpty()) {
            // useForReadouts was set before the figures were checked and keeps its value here, so
            // callers must test `calibration` before they use it.
            stored.problem = QStringLiteral("Calibrazione non valida in %1 (%2): non usata.")
                                 .arg(QFileInfo(iniPath).fileName(), why);
            return stored;
        }
    }
    stored.calibration = c;
    return stored;
}

void writeCalibration(const QString& iniPath, const sweep::CircuitCalibration& calibration,
                      bool useForReadouts) {
    // As for the link's own keys: a folder that cannot be made shows as the file that cannot
    // be written.
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    platform::IniFile ini(iniPath);
    const QLocale numbers = fileLocale();
    // The range limits are whole at these decimals, so rounding cannot push an accepted figure
    // outside its range. The nominal 330 and 56000 ohm are written as "330.00" and "56000.0".
    ini.WriteStrings({
        {kSection, kBandgap, numbers.toString(calibration.bandgapVolts, 'f', 5)},
        {kSection, kCollector, numbers.toString(calibration.collectorOhms, 'f', 2)},
        {kSection, kBase, numbers.toString(calibration.baseOhms, 'f', 1)},
        {kSection, kSupply, numbers.toString(calibration.supplyVolts, 'f', 4)},
        {kSection, kUseForReadouts, useForReadouts ? QStringLiteral("1") : QStringLiteral("0")},
    });
}

}  // namespace boardlink
