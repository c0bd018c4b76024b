// The measurement cycle: blocks of five samples, truncating averages, the six readouts, the
// kept operating point, the exactness of every output, the Busy test, and a failing read on a
// timer.
#include <QtTest>
#include <cstring>

#include "analyser/measurement.h"
#include "analyser/plot_geometry.h"
#include "platform/format.h"
#include "platform/tick_count.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

using namespace analyser;

using Samples = QList<QList<int>>;  // per sample: VU, VCE, VI, VBE counts
Q_DECLARE_METATYPE(Samples)

namespace {
// The user's separator in place of the point of the expected texts.
QString local(const char* text) {
    return QString::fromLatin1(text).replace('.', platform::userDecimalSeparator());
}
int ties = 0;  // exact halves met by exactRound(); none should occur
// num / den rounded to the nearest integer.
long long exactRound(long long num, long long den) {
    const bool negative = num < 0;
    const long long a = negative ? -num : num;
    if ((2 * a) % (2 * den) == den) ++ties;
    const long long q = (2 * a + den) / (2 * den);
    return negative ? -q : q;
}
// num / den as printf's "%<width>.<places>f" prints it: the exact value rounded to nearest.
QString exactFixed(long long num, long long den, int places, int width, QChar point) {
    long long scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    const long long q = std::llabs(exactRound(num * scale, den));
    const QString text = QString("%1%2%3%4")
                             .arg(num < 0 ? "-" : "")
                             .arg(q / scale)
                             .arg(point)
                             .arg(q % scale, places, 10, QChar('0'));
    return text.rightJustified(width);
}
QStringList readouts() {
    return {Form1->VU->text(), Form1->Vce->text(), Form1->Ic->text(),
            Form1->VI->text(), Form1->VBE->text(), Form1->IB->text()};
}
}  // namespace

class TestMeasurement : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ScriptedBoard> board;
    std::mutex samplesLock;
    QList<QList<int>> queue;  // samples still to serve, one count per "A" frame

    void serve(const Samples& samples) {
        std::lock_guard<std::mutex> lock(samplesLock);
        queue = samples;
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        app->writeConnectedIni();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        board->setResponder([this](const QByteArray& frame) -> QByteArray {
            if (frame[0] != 'A') return "K";
            std::lock_guard<std::mutex> lock(samplesLock);
            const int channel = frame[1] - '0';
            if (queue.isEmpty()) return QByteArray();  // silent: no reply
            const int count = queue.first().value(channel);
            if (channel == 3) queue.removeFirst();
            return wire::count(uint16_t(count));
        });
        app->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
    }
    void cleanup() {
        app.reset();
        board.reset();
        platform::setTickSpeedForTests(1.0);
    }

    void decimalSeparatorIsTheUsers() {
        // Run once more by CTest under an Italian locale, which asks for a comma.
        const QByteArray expected = qgetenv("BJT_EXPECT_DECIMAL");
        if (!expected.isEmpty())
            QCOMPARE(QString(platform::userDecimalSeparator()), QString::fromLatin1(expected));
    }

    void blocks_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<double>("vce");
        QTest::addColumn<double>("ic");
        auto same = [](QList<int> s) { return Samples{s, s, s, s, s}; };
        QTest::newRow("full scale")
            << same({1023, 0, 1023, 0})
            << QStringList{local(" 5.000"), local(" 0.000"), local("15.152"),
                           local(" 5.000"), local(" 0.000"), local("  0.0893")}
            << 0.0 << 500.0 / 33;
        QTest::newRow("mid") << same({512, 200, 300, 140})
                             << QStringList{local(" 2.502"), local(" 0.978"), local("4.621"),
                                            local(" 1.466"), local(" 0.684"), local("  0.0140")}
                             << 1000.0 / 1023 << 1560.0 / 1023 * 1000 / 330;
        QTest::newRow("truncating average")
            << Samples{{600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {600, 104, 0, 0}}
            << QStringList{local(" 2.933"), local(" 0.489"), local("7.405"),
                           local(" 0.000"), local(" 0.000"), local("  0.0000")}
            << 500.0 / 1023 << 2500.0 / 1023 * 1000 / 330;
        // The other three channels drop a fraction of .8 too; a rounding average would
        // show 2.937 / 7.420, 1.471 / 0.0141 and 0.689 / 0.0139.
        QTest::newRow("truncating average, VU")
            << Samples{{600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {600, 100, 0, 0},
                       {604, 100, 0, 0}}
            << QStringList{local(" 2.933"), local(" 0.489"), local("7.405"),
                           local(" 0.000"), local(" 0.000"), local("  0.0000")}
            << 500.0 / 1023 << 2500.0 / 1023 * 1000 / 330;
        QTest::newRow("truncating average, VI")
            << Samples{{0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 304, 140}}
            << QStringList{local(" 0.000"), local(" 0.000"), local("0.000"),
                           local(" 1.466"), local(" 0.684"), local("  0.0140")}
            << 0.0 << 0.0;
        QTest::newRow("truncating average, VBE")
            << Samples{{0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 300, 140},
                       {0, 0, 300, 144}}
            << QStringList{local(" 0.000"), local(" 0.000"), local("0.000"),
                           local(" 1.466"), local(" 0.684"), local("  0.0140")}
            << 0.0 << 0.0;
        QTest::newRow("negative current")
            << same({300, 310, 0, 0})
            << QStringList{local(" 1.466"), local(" 1.515"), local("-0.148"),
                           local(" 0.000"), local(" 0.000"), local("  0.0000")}
            << 1550.0 / 1023 << -50.0 / 1023 * 1000 / 330;
        QTest::newRow("no reply") << Samples{} << QStringList{local(" 0.000"), local(" 0.000"),
                                                              local("0.000"),  local(" 0.000"),
                                                              local(" 0.000"), local("  0.0000")}
                                  << 0.0 << 0.0;
    }
    void blocks() {
        QFETCH(Samples, samples);
        QFETCH(QStringList, expected);
        QFETCH(double, vce);
        QFETCH(double, ic);
        // A silent board costs each of the 20 readings its whole reply wait: on the fast clock,
        // since only what a lost reading is written as is under test here.
        if (samples.isEmpty()) platform::setTickSpeedForTests(50.0);
        serve(samples);
        const QStringList initial(6, "000");
        for (int run = 1; run <= 4; ++run) {
            Form1->Timer1Timer();
            QCOMPARE(readouts(), initial);
            QCOMPARE(Form1->SampleCount, run);
        }
        QVERIFY(!Form1->Image2->HasPicture());
        Form1->Timer1Timer();
        QCOMPARE(readouts(), expected);
        QCOMPARE(Form1->SampleCount, 0);
        QCOMPARE(Form1->SumVU + Form1->SumVCE + Form1->SumVI + Form1->SumVBE, 0);
        QCOMPARE(Form1->MeasVCE, vce);
        QCOMPARE(Form1->MeasIC, ic);
        QVERIFY(Form1->Image2->HasPicture());  // the point was plotted
        QCOMPARE(board->frames().size(), 5 * 4);
        QCOMPARE(board->frames().mid(0, 4), (QList<QByteArray>{"A0", "A1", "A2", "A3"}));
    }

    // Every output of every block of whole counts in the converter's range, against the exact
    // value: the readouts, the results text's fields and the plots' pixels. The exact values
    // never lie nearer than 1e-9 of their own size to a rounding boundary, so no evaluation
    // order or precision that keeps the formula changes an output; a changed formula does.
    void everyOutputIsTheExactValueRounded() {
        const QChar point = platform::userDecimalSeparator();
        QStringList wrong;
        auto check = [&](const QString& what, const QString& got, const QString& exact) {
            if (got != exact && wrong.size() < 10) wrong << what + ": " + got + " not " + exact;
        };
        for (int n = 0; n <= 1023; ++n) {
            const OperatingPoint p = computeOperatingPoint({n, n, n, n});
            const ReadoutTexts t = formatReadouts(p);
            const QString volts3 = exactFixed(5 * n, 1023, 3, 6, point);
            const QString what = QString("count %1").arg(n);
            for (const QString& readout : {t.VU, t.Vce, t.VI, t.VBE}) check(what, readout, volts3);
            check(what + " field", platform::Format("%8.4f", p.VCE),
                  exactFixed(5 * n, 1023, 4, 8, point));
            const int x = 15 + exactRound(n * 211LL, 1023);  // 211 pixels for 5 V
            check(what + " x",
                  QString::number(pointPixel(PlotKind::CollectorCurrent, 241, 177, p.VCE, 0).x()),
                  QString::number(x));
            check(what + " x",
                  QString::number(pointPixel(PlotKind::BaseCurrent, 241, 177, p.VBE, 0).x()),
                  QString::number(x));
        }
        for (int d = -1023; d <= 1023; ++d) {
            const OperatingPoint p = computeOperatingPoint(
                {std::max(d, 0), std::max(-d, 0), std::max(d, 0), std::max(-d, 0)});
            const ReadoutTexts t = formatReadouts(p);
            const QString what = QString("difference %1").arg(d);
            // IC = d x 5 x 1000 / (1023 x 330) mA, IB = d x 5 x 1000 / (1023 x 56000) mA.
            check(what + " Ic", t.Ic, exactFixed(5000LL * d, 337590, 3, 1, point));
            check(what + " IB", t.IB, exactFixed(5000LL * d, 57288000, 4, 8, point));
            check(what + " IC field", platform::Format("%8.4f", p.IC),
                  exactFixed(5000LL * d, 337590, 4, 8, point));
            // 147 pixels upwards: 1.3 x 5 V / 330 ohm on one plot, 5 V / 56 kohm on the other.
            check(what + " y",
                  QString::number(pointPixel(PlotKind::CollectorCurrent, 241, 177, 0, p.IC).y()),
                  QString::number(162 - exactRound(d * 147LL * 429, 337590)));
            check(what + " y",
                  QString::number(pointPixel(PlotKind::BaseCurrent, 241, 177, 0, p.IB).y()),
                  QString::number(162 - exactRound(d * 147LL, 1023)));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
        QCOMPARE(ties, 0);
    }

    // The nominal circuit converts as the integer formula always did, to the last bit of every
    // double: (counts x 5) as a whole number, divided by 1023 in extended precision, then
    // x 1000 / 330 and x 1000 / 56000, left to right.
    void nominalCircuitIsTheIntegerArithmetic() {
        auto volts = [](int32_t c) { return static_cast<long double>(c * 5) / 1023.0L; };
        auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        int wrong = 0;
        for (int32_t n = 0; n <= 1023; ++n) {
            for (const OperatingPoint& p :
                 {computeOperatingPoint({n, n, n, n}),
                  computeOperatingPoint({n, n, n, n}, sweep::Circuit{})}) {
                const double v = static_cast<double>(volts(n));
                wrong += !same(p.VU, v) + !same(p.VCE, v) + !same(p.VI, v) + !same(p.VBE, v);
            }
        }
        for (int32_t vu = 0; vu <= 1023; ++vu) {
            for (int32_t vce = 0; vce <= 1023; vce += 7) {
                const OperatingPoint p = computeOperatingPoint({vu, vce, vu, vce});
                wrong += !same(p.IC, static_cast<double>(volts(vu - vce) * 1000 / 330.0L));
                wrong += !same(p.IB, static_cast<double>(volts(vu - vce) * 1000 / 56000.0L));
            }
        }
        QCOMPARE(wrong, 0);
    }

    // A calibrated circuit converts with its own supply and resistors.
    void calibratedCircuitConverts_data() {
        QTest::addColumn<double>("supply");
        QTest::addColumn<double>("rc");
        QTest::addColumn<double>("rb");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("4.8 V, 335 ohm, 55.1 kohm")
            << 4.8 << 335.0 << 55100.0 << QList<int>{512, 200, 300, 140}
            << QStringList{local(" 2.402"), local(" 0.938"), local("4.370"),
                           local(" 1.408"), local(" 0.657"), local("  0.0136")};
        QTest::newRow("5.1 V, 328.6 ohm, 56.21 kohm, full scale")
            << 5.1 << 328.6 << 56210.0 << QList<int>{1023, 0, 1023, 0}
            << QStringList{local(" 5.100"), local(" 0.000"), local("15.520"),
                           local(" 5.100"), local(" 0.000"), local("  0.0907")};
    }
    void calibratedCircuitConverts() {
        QFETCH(double, supply);
        QFETCH(double, rc);
        QFETCH(double, rb);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, expected);
        sweep::Circuit circuit;
        circuit.supplyVolts = supply;
        circuit.collectorOhms = rc;
        circuit.baseOhms = rb;
        const ReadoutTexts t = formatReadouts(
            computeOperatingPoint({counts[0], counts[1], counts[2], counts[3]}, circuit));
        QCOMPARE((QStringList{t.VU, t.Vce, t.Ic, t.VI, t.VBE, t.IB}), expected);
    }

    // The readouts keep the nominal circuit, a calibration or not, until told to use it; then
    // its resistors, at the nominal supply while no reading of the reference gave another.
    void readoutsKeepTheNominalCircuitUnlessTold_data() {
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<bool>("told");
        QTest::addColumn<QStringList>("expected");
        const QStringList nominal{local(" 2.502"), local(" 0.978"), local("4.621"),
                                  local(" 1.466"), local(" 0.684"), local("  0.0140")};
        QTest::newRow("no calibration") << false << false << nominal;
        QTest::newRow("no calibration, told") << false << true << nominal;
        QTest::newRow("calibration, not told") << true << false << nominal;
        QTest::newRow("calibration, told")
            << true << true << QStringList{local(" 2.502"), local(" 0.978"), local("4.552"),
                                           local(" 1.466"), local(" 0.684"), local("  0.0142")};
    }
    void readoutsKeepTheNominalCircuitUnlessTold() {
        QFETCH(bool, calibrated);
        QFETCH(bool, told);
        QFETCH(QStringList, expected);
        sweep::CircuitCalibration calibration;
        calibration.bandgapVolts = 1.08;
        calibration.collectorOhms = 335;
        calibration.baseOhms = 55100;
        calibration.supplyVolts = 4.95;
        if (calibrated) Form1->setCalibration(calibration);
        Form1->setUseCalibrationForReadouts(told);
        serve(Samples(5, {512, 200, 300, 140}));
        for (int run = 0; run < 5; ++run) Form1->Timer1Timer();
        QCOMPARE(readouts(), expected);
    }

    void runWhileBusyChangesNothing() {
        serve({{1, 2, 3, 4}});
        board->setDelayMs(200);
        // A run of the cycle inside the reply wait of a real command.
        bool ran = false, busyThen = false;
        QTimer::singleShot(50, [&] {
            ran = true;
            busyThen = FormArduSerCom->Busy();
            Form1->Timer1Timer();
        });
        FormArduSerCom->RdDig(3);
        QVERIFY(ran);
        QVERIFY(busyThen);
        QCOMPARE(Form1->SampleCount, 0);
        QCOMPARE(Form1->SumVU + Form1->SumVCE + Form1->SumVI + Form1->SumVBE, 0);
        QTest::qWait(50);
        QCOMPARE(board->frames(), QList<QByteArray>{"I3"});
        QCOMPARE(Form1->VU->text(), QString("000"));
    }

    void partialBlockSurvivesOnOff() {
        serve(Samples(5, {1000, 500, 800, 600}));
        Form1->CheckBox1->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(Form1->SampleCount, 3, 5000);
        Form1->CheckBox1->setChecked(false);
        QVERIFY(!Form1->Timer1->isActive());
        QCOMPARE(Form1->SampleCount, 3);
        QCOMPARE(Form1->SumVU, 3000);
        QCOMPARE(Form1->VU->text(), QString("000"));
        Form1->Timer1Timer();
        Form1->Timer1Timer();  // the block completes on the second further run
        QCOMPARE(Form1->VU->text(), local(" 4.888"));
    }

    void timerOnClosedPortShowsOneBoxAndStops() {
        serve(Samples(5, {10, 10, 10, 10}));
        Form1->Timer1Timer();
        FormArduSerCom->AfComPort1->ClosePort();
        Form1->CheckBox1->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->CheckBox1->isChecked(), 3000);
        QTest::qWait(400);  // several more ticks would have fallen due
        QCOMPARE(app->errors,
                 QStringList{"Write data error [requested: 2, free: 0] - AfComPort1 "});
        QVERIFY(!Form1->Timer1->isActive());
        // The failing run kept what it had and did not count.
        QCOMPARE(Form1->SampleCount, 1);
        QCOMPARE(Form1->SumVU, 10);
    }
};

QTEST_MAIN(TestMeasurement)
#include "tst_measurement.moc"
