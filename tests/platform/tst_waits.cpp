// The tick count and the pumped wait: wrap-safe, never early, handling events meanwhile.
#include <QtTest>

#include "platform/message_loop.h"
#include "platform/pumped_wait.h"
#include "platform/tick_count.h"
#include "tests/support/cpu_time.h"

using namespace platform;

class TestWaits : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        setTickSourceForTests({});
        setTickSpeedForTests(1.0);
    }

    void waitLastsItsTimeAcrossTheWrap_data() {
        QTest::addColumn<quint32>("start");
        QTest::newRow("ordinary") << quint32(1000);
        QTest::newRow("wraps during the wait") << quint32(0xFFFFFFFFu - 200);
        QTest::newRow("wraps at once") << quint32(0xFFFFFFFFu);
    }
    void waitLastsItsTimeAcrossTheWrap() {
        QFETCH(quint32, start);
        setTickCountForTests(start);
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuSeconds();
        waitPumping(500, [] { return false; });
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 500, qPrintable(QString::number(took)));
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        // Blocking, not spinning: far below a core while it waits.
        QVERIFY2(cpuSeconds() - cpuBefore < 0.25,
                 qPrintable(QString::number(cpuSeconds() - cpuBefore)));
    }

    // The wait also times itself on the finer clock, which would hide a tick count bug that
    // ends it early. Here the count slows to a quarter 20 ms into the wait, so the finer
    // clock's 200 ms have long passed when the 200 ticks are up: the tick arithmetic alone
    // holds the wait, across the wrap in the second row.
    void tickArithmeticAloneHoldsTheWait_data() {
        QTest::addColumn<quint32>("start");
        QTest::newRow("ordinary") << quint32(1000);
        QTest::newRow("wraps after 50 ticks") << quint32(0xFFFFFFFFu - 50);
    }
    void tickArithmeticAloneHoldsTheWait() {
        QFETCH(quint32, start);
        setTickCountForTests(start);
        const uint32_t before = GetTickCount();
        QTimer::singleShot(20, [] { setTickSpeedForTests(0.25); });
        QElapsedTimer clock;
        clock.start();
        waitPumping(200, {});
        const uint32_t ticks = GetTickCount() - before;
        QVERIFY2(ticks >= 200, qPrintable(QString::number(ticks)));
        // 20 ticks in the first 20 ms, the other 180 at a quarter of a tick per millisecond.
        QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
    }

    void waitIsNeverShortOfItsTime_data() {
        QTest::addColumn<bool>("events");
        QTest::newRow("woken by events all along") << true;
        QTest::newRow("quiet: the last millisecond slept") << false;
    }
    void waitIsNeverShortOfItsTime() {
        // Started anywhere within a millisecond of the count, a wait still lasts its time.
        QFETCH(bool, events);
        QTimer busy;
        busy.setTimerType(Qt::PreciseTimer);
        if (events) busy.start(0);
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            waitPumping(3, {});
            QVERIFY2(clock.nsecsElapsed() >= 3000000,
                     qPrintable(QString::number(clock.nsecsElapsed())));
        }
    }

    void waitHandlesEventsAndStopsWhenDone() {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        waitPumping(5000, [&] { return ticks >= 5; });
        QVERIFY(ticks >= 5);
        QVERIFY(clock.elapsed() < 4000);
    }

    void zeroWaitHandlesNothing() {
        bool ran = false;
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        waitPumping(0, {});
        QVERIFY(!ran);
        ProcessMessages();
        QVERIFY(ran);
    }

    void fastClockShortensTheWait() {
        setTickSpeedForTests(10.0);
        QElapsedTimer clock;
        clock.start();
        const uint32_t before = GetTickCount();
        waitPumping(1000, {});
        QVERIFY(GetTickCount() - before >= 1000);
        QVERIFY2(clock.elapsed() >= 99, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
    }

    // On an outside clock that runs at a third of real time (a slow simulated chip), the count
    // follows it without a jump either way, and a wait lasts its ticks of that clock, blocking.
    void outsideClockHoldsTheWait() {
        QElapsedTimer real;
        real.start();
        const uint32_t before = GetTickCount();
        setTickSourceForTests([&real] { return 5000 + real.nsecsElapsed() / 3e6; });
        QVERIFY(GetTickCount() - before < 50);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const uint32_t start = GetTickCount();
        waitPumping(200, {});
        QVERIFY(GetTickCount() - start >= 200);
        QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(cpuSeconds() - cpuBefore < 0.25,
                 qPrintable(QString::number(cpuSeconds() - cpuBefore)));
        const uint32_t followed = GetTickCount();
        setTickSourceForTests({});
        QVERIFY(GetTickCount() - followed < 50);
    }
};

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
