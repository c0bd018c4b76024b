// The window "Calibrazione", driven as a user would, on the simulated board with a supply, a
// reference and resistors unlike the nominal ones, under an Italian locale: the supply typed as
// "4,95", the reference read, each resistor measured with a known one in the socket, "OK"
// storing it all in the configuration file and telling the program; "Annulla" storing nothing;
// a board that does not answer channel 14; figures typed wrong; a stored calibration that
// cannot be read. Run on X as well, for a screenshot of the window.
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <optional>

#include "link/calibration_window.h"
#include "sim/pty_board.h"
#include "tests/support/app_fixture.h"
#include "tests/support/circuit_with_options.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

namespace {

// The board on the bench: its supply at 4.95 V, its reference 1.080 V, RC 335 and RB 55.1 kohm.
const QStringList kBoard = {"--supply", "4.95", "--bandgap", "1.08",
                            "--rc",     "335",  "--rb",      "55100"};

double userNumber(const QString& text) {
    bool ok = false;
    const double v = QLocale::system().toDouble(text, &ok);
    if (!ok) qWarning("not a number: %s", qPrintable(text));
    return ok ? v : -1.0;
}

// A tick as the user gives it, on the box itself (a click in the middle of a wide box's row
// may miss its text).
void tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

}  // namespace

class TestCalibrationWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<bjtsim::PtyBoard> sim;
    std::unique_ptr<ScriptedBoard> scripted;

    CalibrationWindow* window() const { return FormArduSerCom->CalibrationWindow1; }

    void startSimulated(const QStringList& args) {
        bjtsim::PtyBoardOptions o;
        o.linkPath = fx->boardPath().toStdString();
        o.circuit = circuitWithOptions(args);
        sim = std::make_unique<bjtsim::PtyBoard>(o);
    }
    // The windows with the board connected, and the calibration window opened from "Config.".
    void openCalibration() {
        fx->createWindows();
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        FormArduSerCom->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormArduSerCom));
        QTest::mouseClick(FormArduSerCom->ButtonCalibration, Qt::LeftButton);
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(window()->windowTitle(), QString("Calibrazione"));
    }
    void waitForReading() {
        QTRY_VERIFY_WITH_TIMEOUT(!window()->Reading(), 30000);
        QVERIFY(window()->ButtonOK->isEnabled());
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->writeConnectedIni();
    }
    void cleanup() {
        fx.reset();
        sim.reset();
        scripted.reset();
    }
    void italianLocale();
    void calibratesOnTheSimulatedBoard();
    void cancelStoresNothing();
    void referenceWithoutReply();
    void wrongFigures_data();
    void wrongFigures();
    void unreadableStoredCalibration();
    void screenshot();
};

// The rest holds only where the user's decimal separator is a comma.
void TestCalibrationWindow::italianLocale() {
    QCOMPARE(QLocale::system().decimalPoint(), QString(","));
}

// A user's whole calibration on the bench, the main window sampling all the while: the supply
// typed as "4,95", the reference read (bandgap within 2 mV of 1.080), a known 1 kohm from
// collector to emitter (RC within 1 % of 335), a known 56 kohm from base to emitter (RB within
// 1 % of 55100), "Usa calibrazione" ticked and "OK". The file holds the figures shown, the
// program is told them, and the board gets back the duties the main window had asked for.
void TestCalibrationWindow::calibratesOnTheSimulatedBoard() {
    startSimulated(kBoard + QStringList{"--socket-resistor", "ce:1000"});
    fx->writeIni("[ArduSerCom]\nComPort=1\nOpened=1\n[Other]\nKey=kept\n");
    openCalibration();
    QSignalSpy changed(FormArduSerCom, &TFormArduSerCom::calibrationChanged);
    Form1->TrackBar1->setPosition(100);
    Form1->TrackBar2->setPosition(40);
    Form1->CheckBox1->setChecked(true);  // "On"

    QVERIFY(!window()->CheckBoxUse->isChecked());
    type(window()->EditSupply, "4,95");
    QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
    QVERIFY(!window()->ButtonOK->isEnabled());
    waitForReading();
    const QString reference = window()->LabelReference->text();
    QVERIFY2(reference.contains(" V ("), qPrintable(reference));
    const double bandgap = userNumber(reference.section(' ', 1, 1));
    QVERIFY2(std::abs(bandgap - 1.080) <= 0.002, qPrintable(reference));

    type(window()->EditKnownRC, "1000");
    QTest::mouseClick(window()->ButtonMeasureRC, Qt::LeftButton);
    waitForReading();
    const double rc = userNumber(window()->EditRC->text());
    QVERIFY2(std::abs(rc / 335.0 - 1.0) <= 0.01, qPrintable(window()->LabelStatus->text()));
    QTRY_COMPARE(sim->duty(3), 100);

    sim->setSocket(bjtsim::SocketPart::ResistorBE, 56000.0);
    type(window()->EditKnownRB, "56000");
    QTest::mouseClick(window()->ButtonMeasureRB, Qt::LeftButton);
    waitForReading();
    const double rb = userNumber(window()->EditRB->text());
    QVERIFY2(std::abs(rb / 55100.0 - 1.0) <= 0.01, qPrintable(window()->LabelStatus->text()));
    QTRY_COMPARE(sim->duty(5), 40);
    QCOMPARE(sim->duty(3), 100);

    qInfo("bandgap %.5f V (true 1.080), RC %.1f ohm (true 335), RB %.0f ohm (true 55100)", bandgap,
          rc, rb);
    tick(window()->CheckBoxUse);
    QTest::mouseClick(window()->ButtonOK, Qt::LeftButton);
    QVERIFY(window()->isHidden());
    QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('\n')));

    const QByteArray ini = contents(fx->iniPath());
    QVERIFY2(ini.contains("[Other]\nKey=kept\n"), ini.constData());
    QVERIFY2(ini.contains("[Calibration]\nBandgap=1.0"), ini.constData());
    QVERIFY2(ini.contains("\nSupply=4.9500\nUseForReadouts=1\n"), ini.constData());
    const boardlink::StoredCalibration stored = boardlink::readCalibration(fx->iniPath());
    QVERIFY(stored.calibration && stored.useForReadouts);
    QVERIFY(std::abs(stored.calibration->bandgapVolts - 1.080) <= 0.002);
    QCOMPARE(stored.calibration->supplyVolts, 4.95);
    QCOMPARE(stored.calibration->collectorOhms, rc);
    QCOMPARE(stored.calibration->baseOhms, rb);

    QCOMPARE(changed.count(), 1);
    const auto told = changed[0][0].value<std::optional<sweep::CircuitCalibration>>();
    QVERIFY(told.has_value());
    QCOMPARE(told->collectorOhms, rc);
    QCOMPARE(told->baseOhms, rb);
    QVERIFY(std::abs(told->bandgapVolts - stored.calibration->bandgapVolts) <= 1e-5);
    QCOMPARE(changed[0][1].toBool(), true);
    QVERIFY2(FormArduSerCom->LabelCalibration->text().startsWith("Calibrata: rif. 1,0"),
             qPrintable(FormArduSerCom->LabelCalibration->text()));

    // Opened again, it shows what it stored, in the user's own numbers.
    QTest::mouseClick(FormArduSerCom->ButtonCalibration, Qt::LeftButton);
    QCOMPARE(window()->EditSupply->text(), QString("4,950"));
    QCOMPARE(window()->EditRC->text(), QLocale::system().toString(rc, 'f', 1));
    QVERIFY(window()->CheckBoxUse->isChecked());
    QVERIFY2(window()->LabelReference->text().contains("salvato"),
             qPrintable(window()->LabelReference->text()));
    Form1->CheckBox1->setChecked(false);
}

// "Annulla" after every figure was read and typed: the file keeps its bytes, nobody is told,
// and the drive the measurement set is given back.
void TestCalibrationWindow::cancelStoresNothing() {
    startSimulated(kBoard + QStringList{"--socket-resistor", "ce:1000"});
    fx->writeIni(
        "[ArduSerCom]\nComPort=1\nOpened=1\n[Calibration]\nBandgap=1.1\nRC=330\nRB=56000\n"
        "Supply=5\nUseForReadouts=0\n");
    const QByteArray before = contents(fx->iniPath());
    openCalibration();
    QCOMPARE(window()->EditSupply->text(), QString("5,000"));
    QSignalSpy changed(FormArduSerCom, &TFormArduSerCom::calibrationChanged);
    type(window()->EditSupply, "4,95");
    QVERIFY2(window()->LabelReference->text().contains("da leggere"),
             qPrintable(window()->LabelReference->text()));
    QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
    waitForReading();
    type(window()->EditKnownRC, "1000");
    QTest::mouseClick(window()->ButtonMeasureRC, Qt::LeftButton);
    waitForReading();
    tick(window()->CheckBoxUse);
    // "Annulla" in the middle of the next measurement, its drive already set.
    QTest::mouseClick(window()->ButtonMeasureRC, Qt::LeftButton);
    QTRY_COMPARE(sim->duty(3), 204);
    QTest::mouseClick(window()->ButtonCancel, Qt::LeftButton);
    QVERIFY(window()->isHidden());
    QTRY_COMPARE(sim->duty(3), 0);
    QTRY_VERIFY(!window()->Reading());
    QCOMPARE(contents(fx->iniPath()), before);
    QCOMPARE(changed.count(), 0);
    QVERIFY2(fx->errors.isEmpty(), qPrintable(fx->errors.join('\n')));
}

// Firmware that does not answer channel 14: the window says so, stays usable, and "OK" asks
// for the reading instead of storing a reference nobody read.
void TestCalibrationWindow::referenceWithoutReply() {
    scripted = std::make_unique<ScriptedBoard>(fx->boardPath());
    scripted->setResponder([](const QByteArray& f) -> QByteArray {
        if (f[0] == 'A') return f[1] == '>' ? QByteArray() : wire::count(512);
        return "K";
    });
    openCalibration();
    const QByteArray before = contents(fx->iniPath());
    type(window()->EditSupply, "4,95");
    QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
    waitForReading();
    QVERIFY2(window()->LabelStatus->text().contains("non risponde al canale del riferimento"),
             qPrintable(window()->LabelStatus->text()));
    QCOMPARE(window()->LabelReference->text(), QString("Riferimento: non letto"));
    type(window()->EditRC, "335");
    type(window()->EditRB, "55100");
    QTest::mouseClick(window()->ButtonOK, Qt::LeftButton);
    QVERIFY(window()->isVisible());
    QCOMPARE(window()->LabelStatus->text(),
             QString("Leggi il riferimento a questa alimentazione."));
    QCOMPARE(contents(fx->iniPath()), before);
}

void TestCalibrationWindow::wrongFigures_data() {
    QTest::addColumn<QString>("supply");
    QTest::addColumn<QString>("rc");
    QTest::addColumn<QString>("rb");
    QTest::addColumn<QString>("status");
    QTest::newRow("supply in letters") << "cinque"
                                       << "335"
                                       << "55100"
                                       << "l'alimentazione: \"cinque\" non è un numero.";
    QTest::newRow("supply of 9 V") << "9"
                                   << "335"
                                   << "55100"
                                   << "l'alimentazione fuori da";
    QTest::newRow("supply grouped") << "4.950,0"
                                    << "335"
                                    << "55100"
                                    << "non è un numero";
    QTest::newRow("no RC") << "4,95"
                           << ""
                           << "55100"
                           << "Manca RC.";
    QTest::newRow("RC of 2 ohm") << "4,95"
                                 << "2"
                                 << "55100"
                                 << "RC fuori da";
    QTest::newRow("RB in letters") << "4,95"
                                   << "335"
                                   << "56k"
                                   << "RB: \"56k\" non è un numero.";
}

// A figure that is no number or out of range keeps the window open and the file as it was.
void TestCalibrationWindow::wrongFigures() {
    QFETCH(QString, supply);
    QFETCH(QString, rc);
    QFETCH(QString, rb);
    QFETCH(QString, status);
    startSimulated(kBoard);
    openCalibration();
    QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
    waitForReading();
    const QByteArray before = contents(fx->iniPath());
    type(window()->EditSupply, supply);
    type(window()->EditRC, rc);
    type(window()->EditRB, rb);
    QTest::mouseClick(window()->ButtonOK, Qt::LeftButton);
    QVERIFY(window()->isVisible());
    QVERIFY2(window()->LabelStatus->text().contains(status),
             qPrintable(window()->LabelStatus->text()));
    QCOMPARE(contents(fx->iniPath()), before);
}

// A stored figure that cannot be read: no calibration reaches the program, and the page
// "Config." and the window both say why.
void TestCalibrationWindow::unreadableStoredCalibration() {
    startSimulated(kBoard);
    fx->writeIni(
        "[ArduSerCom]\nComPort=1\nOpened=1\n[Calibration]\nBandgap=1.08\nRC=3,35\nRB=55100\n"
        "Supply=4.95\nUseForReadouts=1\n");
    openCalibration();
    const QString why = "Calibrazione non valida in bjt.ini (RC \"3,35\" non è un numero)";
    QVERIFY2(FormArduSerCom->LabelCalibration->text().startsWith(why),
             qPrintable(FormArduSerCom->LabelCalibration->text()));
    QVERIFY2(window()->LabelStatus->text().startsWith(why),
             qPrintable(window()->LabelStatus->text()));
    QVERIFY(!window()->CheckBoxUse->isChecked());
    QSignalSpy changed(FormArduSerCom, &TFormArduSerCom::calibrationChanged);
    FormArduSerCom->announceCalibration();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!changed[0][0].value<std::optional<sweep::CircuitCalibration>>().has_value());
    QCOMPARE(changed[0][1].toBool(), false);
}

// The window as the user sees it after a calibration, kept in build/screenshots/.
void TestCalibrationWindow::screenshot() {
    startSimulated(kBoard + QStringList{"--socket-resistor", "ce:1000"});
    openCalibration();
    type(window()->EditSupply, "4,95");
    QTest::mouseClick(window()->ButtonReference, Qt::LeftButton);
    waitForReading();
    type(window()->EditKnownRC, "1000");
    QTest::mouseClick(window()->ButtonMeasureRC, Qt::LeftButton);
    waitForReading();
    type(window()->EditRB, "55100");
    type(window()->EditKnownRB, "56000");
    QTest::qWait(200);
    const QString shots = QString::fromUtf8(BJT_SCREENSHOTS);
    QDir().mkpath(shots);
    const QString platform = QGuiApplication::platformName();
    QVERIFY(window()->grab().toImage().save(shots + "/calibration_window_" + platform + ".png"));
    // The page "Config." with its button and the line that says what is stored.
    QVERIFY(FormArduSerCom->grab().toImage().save(shots + "/calibration_config_page_" + platform +
                                                  ".png"));
}

QTEST_MAIN(TestCalibrationWindow)
#include "tst_calibration_window.moc"
