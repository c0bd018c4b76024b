#pragma once
// What the calibrated user's runs share, on the simulated board and on bjt-hil: the board's
// parts (RC 335 ohm, RB 55.1 kohm) at the supply of the calibration (4.95 V, the multimeter's
// figure) and at that of the sweeps (4.80 V); the figures typed as a user types them; each
// sweep's supply as the record keeps it; and the record held to the card (card_proof.h) with
// its own circuit, and missing VBE with the nominal one given in its place.

#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>

#include "sweep/circuit.h"
#include "tests/recovery/card_proof.h"
#include "tests/support/file_bytes.h"

namespace calibrated {

constexpr double kCollectorOhms = 335, kBaseOhms = 55100;
const QStringList kResistors = {"--rc", "335", "--rb", "55100"};
constexpr double kCalibrationSupplyV = 4.95;
constexpr double kRunSupplyV = 4.80;
// With the nominal circuit given, VBE reads 5 / 4.80 of the truth, about 27 mV high, and IC
// 5 / 4.80 * 335 / 330 of it, 5.7 % high.
constexpr double kNominalVbeMissV = 0.010;
constexpr double kNominalIcMiss = 0.03;  // RMS, relative

inline sweep::Circuit runningBoard() {
    sweep::Circuit c;
    c.supplyVolts = kRunSupplyV;
    c.collectorOhms = kCollectorOhms;
    c.baseOhms = kBaseOhms;
    return c;
}

inline void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// "# supply: N reference_before=C reference_after=C supply_v=V from=reference|nominal".
struct SweepSupply {
    double volts = std::nan("");
    QString from;
};
inline SweepSupply supplyOfSweep(const QByteArray& record, int sweep) {
    const QRegularExpression line(
        QString(R"(^# supply: %1 .*supply_v=([0-9.]+) from=(\w+)$)").arg(sweep),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(record));
    if (!m.hasMatch()) return {};
    return {m.captured(1).toDouble(), m.captured(2)};
}

// The record names a calibration, and each sweep the supply from the reference, within
// `boundV` of the true one.
inline void checkSupplies(const QString& record, double boundV) {
    const QByteArray text = contents(record);
    QVERIFY2(text.contains("\n# calibration: reference_v="), text.left(800).constData());
    for (int s = 1; s <= 2; ++s) {
        const SweepSupply supply = supplyOfSweep(text, s);
        qInfo("sweep %d: supply %.4f V from the %s, true %.2f V (%+.1f mV)", s, supply.volts,
              qPrintable(supply.from), kRunSupplyV, 1000 * (supply.volts - kRunSupplyV));
        QCOMPARE(supply.from, QString("reference"));
        QVERIFY2(std::fabs(supply.volts - kRunSupplyV) <= boundV,
                 qPrintable(QString("sweep %1 at %2 V").arg(s).arg(supply.volts)));
    }
}

// The figures of one reading of the record, for the closing table.
inline QString summary(const QString& how, const CardProof& p) {
    double vbeWorst = 0, hfeWorst = 0, vbeMean = 0;
    for (const StepProof& s : p.steps) {
        vbeMean += (s.vbeModel - s.vbeTrue) / double(p.steps.size());
        if (std::fabs(s.vbeModel - s.vbeTrue) > std::fabs(vbeWorst))
            vbeWorst = s.vbeModel - s.vbeTrue;
        if (std::fabs(s.hfeModel / s.hfeTrue - 1) > std::fabs(hfeWorst))
            hfeWorst = s.hfeModel / s.hfeTrue - 1;
    }
    return QString(
               "%1: read at %2 V, RC %3, RB %4: model VBE off by %5 mV on average (worst %6),"
               " model hFE worst %7 %, IC RMS %8 % (the card itself %9 %)")
        .arg(how)
        .arg(p.read.supplyVolts, 0, 'f', 4)
        .arg(p.read.collectorOhms, 0, 'f', 1)
        .arg(p.read.baseOhms, 0, 'f', 0)
        .arg(1000 * vbeMean, 0, 'f', 2)
        .arg(1000 * vbeWorst, 0, 'f', 2)
        .arg(100 * hfeWorst, 0, 'f', 2)
        .arg(100 * p.fitLoop.rms, 0, 'f', 2)
        .arg(100 * p.cardLoop.rms, 0, 'f', 2);
}

// Read with its own circuit, the record gives the card back within the bounds of a nominal
// board, and its IC is the card's own in the board's true circuit; read with the nominal
// circuit given in its place, its VBE misses at every step and its IC the card's.
inline void checkCardBack(const QString& reportExe, const QString& record, const QString& part,
                          const QString& card) {
    const CardProof p = proveCard(reportExe, record, card, {runningBoard(), {}});
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join("; ")));
    qInfo("%s", qPrintable(p.table(part + " calibrated, at 4.80 V")));
    QCOMPARE(p.report["circuit"]["source"].toString(), QString("reference"));
    const CardProof n =
        proveCard(reportExe, record, card,
                  {runningBoard(), {"--supply", "5", "--rc", "330", "--rb", "56000"}});
    QVERIFY2(n.errors.isEmpty(), qPrintable(n.errors.join("; ")));
    qInfo("%s", qPrintable(n.table(part + " read with the nominal circuit")));
    qInfo("%s", qPrintable(summary("calibrated", p)));
    qInfo("%s", qPrintable(summary("nominal", n)));

    QVERIFY2(p.measuredHfeFailures().isEmpty(), qPrintable(p.measuredHfeFailures().join("; ")));
    QVERIFY2(p.modelFailures().isEmpty(), qPrintable(p.modelFailures().join("; ")));
    QVERIFY2(p.loopFailures().isEmpty(), qPrintable(p.loopFailures().join("; ")));
    QVERIFY2(p.cardLoop.rms <= kLoopRmsBound,
             qPrintable(QString("IC %1 % RMS from the card's").arg(100 * p.cardLoop.rms)));
    QCOMPARE(n.read.supplyVolts, 5.0);
    QVERIFY2(
        n.cardLoop.rms > kNominalIcMiss,
        qPrintable(QString("IC read nominal %1 % RMS from the card's").arg(100 * n.cardLoop.rms)));
    for (const StepProof& s : n.steps)
        QVERIFY2(s.vbeModel - s.vbeTrue > kNominalVbeMissV,
                 qPrintable(QString("step %1: VBE %2 V read nominal, true %3 V")
                                .arg(s.step)
                                .arg(s.vbeModel)
                                .arg(s.vbeTrue)));
}

}  // namespace calibrated
