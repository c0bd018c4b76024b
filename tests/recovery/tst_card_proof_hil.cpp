// The proof through the very firmware a user flashes: one maker's card on bjt-hil --model, and
// bjt-hil's own transistor without it (the firmware ELF on a simulated ATmega328P wired to the
// circuit model, with bjt-hil's own converter noise), both sweeps in the program, the record
// saved through "Salva misure...", and bjt-report --json on it within the bounds of the runs
// on the simulated board (tests/recovery/card_proof.h), its IS and NF as close to the card's as
// the simulated board's fit comes. The program's tick count follows bjt-hil's simulated time,
// so that every wait lasts as long in the circuit however the host holds bjt-hil back.
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cmath>

#include "tests/firmware/simulated_clock.h"
#include "tests/recovery/card_proof.h"
#include "tests/recovery/record_both_sweeps.h"
#include "tests/recovery/recovery_run.h"
#include "tests/support/app_fixture.h"
#include "tests/support/model_cards.h"

namespace {

// The circuit model's own transistor, which bjt-hil holds without --model, as a card.
const char* const kOwnCard = ".model OWN NPN(IS=1.8e-14 BF=300 BR=8 NF=1 VAF=60)";

// How close the simulated board's fit of a record comes to the card's NF and IS
// (tests/report/tst_gummel_poon_fit): NF within a few thousandths, IS within a fifth.
constexpr double kNfBound = 0.02;       // relative
constexpr double kIsFactorBound = 1.5;  // either way

}  // namespace

class TestCardProofHil : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<SimulatedClock> clock;
    QProcess hil;

private slots:
    void cleanup() {
        app.reset();  // closes the port before the line goes, puts the clock back
        clock.reset();
        if (hil.state() != QProcess::NotRunning) {
            hil.terminate();
            if (!hil.waitForFinished(10000)) hil.kill(), hil.waitForFinished(5000);
        }
    }

    void provesTheCardThroughTheFirmware_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("is");
        QTest::addColumn<double>("nf");
        QTest::addColumn<bool>("ownTransistor");  // bjt-hil without --model
        QTest::newRow(cards::k2n2222.part)
            << cards::k2n2222.part << cards::k2n2222.text << 14.34e-15 << 1.0 << false;
        QTest::newRow("bjt-hil's own") << "OWN" << kOwnCard << 1.8e-14 << 1.0 << true;
    }

    // (a), (b) and the closed loop (c) through the firmware, and the model's forward law.
    void provesTheCardThroughTheFirmware() {
        QFETCH(QString, part);
        QFETCH(QString, card);
        QFETCH(double, is);
        QFETCH(double, nf);
        QFETCH(bool, ownTransistor);
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        const QString clockPath = app->dir.filePath("hil-clock");
        QStringList arguments{"--link",         app->boardPath(), "--firmware",
                              BJT_FIRMWARE_ELF, "--clock-file",   clockPath};
        if (!ownTransistor) arguments << "--model" << card;
        hil.start(BJT_HIL, arguments);
        QVERIFY(hil.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app->boardPath()).isSymLink(), 10000);
        clock = std::make_unique<SimulatedClock>(clockPath);
        QVERIFY2(clock->ok(), qPrintable("no clock file " + clockPath));
        platform::setTickSourceForTests([this] { return clock->milliseconds(); });
        app->createWindows();
        QVERIFY2(FormArduSerCom->AfComPort1->IsOpen(), qPrintable(app->errors.join('|')));

        QElapsedTimer wall;
        wall.start();
        const QString record = app->dir.filePath(part + "-hil.csv");
        recordBothSweeps(record);
        qInfo("both sweeps on the firmware: %.1f s", wall.elapsed() / 1000.0);
        QVERIFY2(app->errors.isEmpty(), qPrintable(app->errors.join('|')));
        keepResults(record);

        const CardProof p = proveCard(BJT_REPORT, record, card);
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join("; ")));
        qInfo("%s", qPrintable(p.table(part + " on bjt-hil: " + card)));
        const QJsonObject model = p.report.value("model").toObject();
        const double fittedIs = model.value("IS").toDouble(),
                     fittedNf = model.value("NF").toDouble();
        const QString law = QStringLiteral("IS %1 NF %2 +- %3 against the card's IS %4 NF %5")
                                .arg(fittedIs)
                                .arg(fittedNf)
                                .arg(model.value("NF_sigma").toDouble())
                                .arg(is)
                                .arg(nf);
        QVERIFY2(std::fabs(fittedNf / nf - 1) <= kNfBound, qPrintable(law));
        QVERIFY2(fittedIs < is * kIsFactorBound && fittedIs > is / kIsFactorBound, qPrintable(law));
        QVERIFY2(p.measuredHfeFailures().isEmpty(), qPrintable(p.measuredHfeFailures().join("; ")));
        QVERIFY2(p.modelFailures().isEmpty(), qPrintable(p.modelFailures().join("; ")));
        QVERIFY2(p.loopFailures().isEmpty(), qPrintable(p.loopFailures().join("; ")));
    }
};

QTEST_MAIN(TestCardProofHil)
#include "tst_card_proof_hil.moc"
