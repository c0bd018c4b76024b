// The measurement cycle: blocks of five samples, truncating averages, the six readouts, the
// kept operating point, the Busy test, and a failing read on a timer.
#include <QtTest>

#include "../support/app_fixture.h"
#include "../support/scripted_board.h"
#include "analyser/measurement.h"
#include "platform/format.h"
#include "tests/support/wire.h"

using Samples = QList<QList<int>>;  // per sample: VU, VCE, VI, VBE counts
Q_DECLARE_METATYPE(Samples)

namespace {
// The user's separator in place of the point of the expected texts.
QString local(const char* text) {
    return QString::fromLatin1(text).replace('.', platform::userDecimalSeparator());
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

    void extendedPrecisionLeftToRight() {
        // (VU - VCE) x 5 as integers, then / 1023 x 1000 / 330 in extended precision.
        const OperatingPoint p = computeOperatingPoint({1000, 1, 700, 650});
        QCOMPARE(p.IC, double(static_cast<long double>(999 * 5) / 1023 * 1000 / 330));
        QCOMPARE(p.IB, double(static_cast<long double>(50 * 5) / 1023 * 1000 / 56000));
    }

    void runWhileBusyChangesNothing() {
        serve({{1, 2, 3, 4}});
        FormArduSerCom->Link().Busy = true;
        Form1->Timer1Timer();
        FormArduSerCom->Link().Busy = false;
        QCOMPARE(Form1->SampleCount, 0);
        QCOMPARE(Form1->SumVU, 0);
        QVERIFY(board->frames().isEmpty());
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
