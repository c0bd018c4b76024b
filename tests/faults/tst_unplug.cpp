// Unplugging the board while "On" samples and while "Analisi 1" runs, and plugging it back:
// one error box, no core burnt while the device is away, the port opened again from the board
// link window, and sampling that works again. On the fast test clock, with the simulated
// board's circuit running equally fast.
#include <QtTest>

#include "platform/tick_count.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/cpu_time.h"
#include "tests/support/simulated_board_run.h"

namespace {

constexpr double kFast = 20.0;  // program ticks per real millisecond

int analogFrames(const bjtsim::PtyBoard& board) {
    int n = 0;
    for (const std::string& f : board.frames()) n += !f.empty() && f[0] == 'A';
    return n;
}

bool isSendError(const QString& message) {
    return message == "Write data error [requested: 2, free: 0] - AfComPort1 " ||
           message == "Write data error [requested: 3, free: 0] - AfComPort1 ";
}

}  // namespace

class TestUnplug : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<bjtsim::PtyBoard> board;

private slots:
    void init() { startOnSimulatedBoard(kFast, {}, &app, &board); }
    void cleanup() {
        app.reset();
        board.reset();
    }

    void unplugAndReplug_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("reopenBy");
        QTest::newRow("On, OK") << "On"
                                << "OK";
        QTest::newRow("On, chooser") << "On"
                                     << "chooser";
        QTest::newRow("Analisi 1, OK") << "Analisi 1"
                                       << "OK";
        QTest::newRow("Analisi 1, chooser") << "Analisi 1"
                                            << "chooser";
    }
    void unplugAndReplug() {
        QFETCH(QString, during);
        QFETCH(QString, reopenBy);
        Form1->Show();
        if (during == "On") {
            QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
            QVERIFY(Form1->CheckBox1->isChecked());
            QTRY_VERIFY_WITH_TIMEOUT(analogFrames(*board) >= 40, 10000);
            board->closeLine();
            // The timer's next command meets the closed port: one box, and "On" unticked.
            QTRY_VERIFY_WITH_TIMEOUT(!Form1->CheckBox1->isChecked(), 5000);
        } else {
            // Pulled out at the second base step, in the middle of its collector sweep.
            bool pulled = false;
            QTimer watch;
            connect(&watch, &QTimer::timeout, [&] {
                if (!pulled && Form1->TrackBar2->Position() == 60 &&
                    Form1->TrackBar1->Position() == 50) {
                    pulled = true;
                    board->closeLine();
                }
            });
            watch.start(1);
            QTest::mouseClick(Form1->Button3, Qt::LeftButton);
            watch.stop();
            QVERIFY(pulled);
            // The sweep ended where it stood: no table text, the drives not brought back to 0.
            QCOMPARE(Form2->Memo1->toPlainText(), QString("Memo1"));
            QCOMPARE(Form1->TrackBar2->Position(), 60);
        }
        QVERIFY(!FormArduSerCom->AfComPort1->IsOpen());
        QCOMPARE(app->errors.size(), 1);
        QVERIFY2(isSendError(app->errors[0]), qPrintable(app->errors[0]));

        // With the device away the program idles: no timer firing, no line polled.
        const double cpuBefore = cpuSeconds();
        QTest::qWait(1000);
        const double cpu = cpuSeconds() - cpuBefore;
        qInfo("CPU in 1 s with the device away: %.3f s", cpu);
        QVERIFY2(cpu < 0.1, qPrintable(QString("%1 s of CPU in 1 s of idling").arg(cpu)));
        QCOMPARE(app->errors.size(), 1);

        board->reopenLine();
        FormArduSerCom->Show();
        if (reopenBy == "OK") {
            FormArduSerCom->CheckBoxConnesso->setChecked(true);
            QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
            QVERIFY(!FormArduSerCom->isVisible());
        } else {
            auto* chooser = FormArduSerCom->AfPortComboBox1;
            const int entry = chooser->findText("COM 1");
            QVERIFY(entry >= 0);
            emit chooser->activated(entry);  // what a pick by mouse or keyboard emits
        }
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        QCOMPARE(app->errors.size(), 1);

        // Sampling works again: the readouts are written from fresh blocks.
        board->clearReceived();
        Form1->VU->setText("-");
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY(Form1->CheckBox1->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(Form1->VU->text() != "-", 5000);
        QTRY_VERIFY_WITH_TIMEOUT(analogFrames(*board) >= 40, 10000);
        QTest::mouseClick(Form1->CheckBox1, Qt::LeftButton);
        QVERIFY(!Form1->CheckBox1->isChecked());
        QCOMPARE(app->errors.size(), 1);
    }
};

QTEST_MAIN(TestUnplug)
#include "tst_unplug.moc"
