// The program's openings as bjt-hil counts them: each opening of its line restarts the chip,
// as DTR restarts an Uno or a Nano, and bjt-hil --verbose says so with the count of openings.
// The start-up restore, a pick and "OK" with "Connesso" each restart the board once; building
// the list restarts nothing, and a second board on another port is never restarted.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "tests/support/app_fixture.h"

namespace {

// One bjt-hil, free-running, and the openings it has reported so far.
class Hil {
public:
    explicit Hil(const QString& linkPath) {
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { readLog(); });
        process_.start(BJT_HIL, {"--link", linkPath, "--firmware", BJT_FIRMWARE_ELF, "--no-noise",
                                 "--verbose"});
    }
    ~Hil() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    bool started() { return process_.waitForStarted(); }
    int openings() {
        readLog();
        return openings_;
    }

private:
    void readLog() {
        partial_ += process_.readAllStandardError();
        static const QRegularExpression restart(R"(reset: the port was opened \(opening (\d+)\))");
        qsizetype end;
        while ((end = partial_.indexOf('\n')) >= 0) {
            const QRegularExpressionMatch m = restart.match(QString::fromUtf8(partial_.left(end)));
            if (m.hasMatch()) openings_ = m.captured(1).toInt();
            partial_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray partial_;
    int openings_ = 0;
};

}  // namespace

class TestOpeningsOnHil : public QObject {
    Q_OBJECT

    // The count settled: the value, and no other after a while.
    static bool settlesAt(Hil& hil, int expected) {
        if (!QTest::qWaitFor([&] { return hil.openings() >= expected; }, 10000)) return false;
        QTest::qWait(700);
        return hil.openings() == expected;
    }

private slots:
    void oneRestartPerConnectionNoneForTheList() {
        AppFixture app;
        const QString other = app.dir.filePath("other");
        QString ports = QString("COM2=%1\n").arg(other);
        for (int n = 3; n <= 16; ++n) ports += QString("COM%1=/nonexistent/tty%1\n").arg(n);
        app.writeIni(ports + "[ArduSerCom]\nComPort=1\nOpened=1\n");
        Hil mine(app.boardPath()), theirs(other);
        QVERIFY(mine.started() && theirs.started());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(app.boardPath()).isSymLink() && QFileInfo(other).isSymLink(), 10000);

        app.createWindows();
        auto* port = FormArduSerCom->AfComPort1;
        auto* chooser = FormArduSerCom->AfPortComboBox1;
        QVERIFY2(port->IsOpen(), qPrintable(app.errors.join('|')));
        QCOMPARE(chooser->count(), 2);
        QVERIFY2(settlesAt(mine, 1), qPrintable(QString::number(mine.openings())));
        // The restarted firmware answers the one opening's first command.
        FormArduSerCom->RdAna(0);
        QVERIFY(FormArduSerCom->LastReadReplied());

        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(false);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(!port->IsOpen());
        emit chooser->activated(chooser->findText("COM 1"));  // a pick opens at once
        QVERIFY(port->IsOpen());
        QVERIFY2(settlesAt(mine, 2), qPrintable(QString::number(mine.openings())));
        emit chooser->activated(chooser->findText("COM 1"));  // already open: no new opening
        QVERIFY2(settlesAt(mine, 2), qPrintable(QString::number(mine.openings())));

        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(false);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        FormArduSerCom->Show();
        FormArduSerCom->CheckBoxConnesso->setChecked(true);
        QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
        QVERIFY(port->IsOpen());
        QVERIFY2(settlesAt(mine, 3), qPrintable(QString::number(mine.openings())));
        FormArduSerCom->RdAna(0);
        QVERIFY(FormArduSerCom->LastReadReplied());

        QCOMPARE(theirs.openings(), 0);
        QVERIFY2(app.errors.isEmpty(), qPrintable(app.errors.join('|')));
    }
};

QTEST_MAIN(TestOpeningsOnHil)
#include "tst_openings_on_hil.moc"
