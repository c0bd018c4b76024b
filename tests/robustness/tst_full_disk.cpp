// Every save on a full disk: the old file stays byte for byte as it was, no temporary file is
// left beside it, and the failure is said (the standard error box in the program, a message
// and status 1 from bjt-report). Each save path runs on a small tmpfs filled up and on the
// write hook that fails as the kernel does; where the test may not mount, both are the hook.
#include <QDir>
#include <QtTest>

#include "analyser/measurement_record.h"
#include "link/uardusercom.h"
#include "platform/app_path.h"
#include "platform/save_dialog.h"
#include "report/results_table.h"
#include "reportwin/report_window.h"
#include "tests/support/app_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/program_run.h"
#include "tests/support/question_answerer.h"
#include "tests/support/simulated_sweep.h"

namespace {

enum class SavePath { SaveAs, SaveMeasurements, IniOk, ReportCsv, ReportPlot, Export };

// Two sweeps' worth of points, a few kilobytes as a short record is.
analyser::MeasurementRecord record() {
    analyser::MeasurementRecord r;
    r.beginSweep(2, "collector_duty=250 base_duty=5:5:250 settle_base_ms=200");
    for (int n = 1; n <= 40; ++n) {
        analyser::RecordedPoint p;
        p.point = n;
        p.dutyVu = 250;
        p.dutyVi = 5 * n;
        p.timeMs = 812 * n;
        for (auto& sample : p.samples) sample.fill({uint16_t(512 + n), true});
        r.addPoint(p);
    }
    return r;
}

QString kindName(FullDisk::Kind kind) {
    return kind == FullDisk::Kind::Mounted ? QStringLiteral("tmpfs") : QStringLiteral("hook");
}

}  // namespace

Q_DECLARE_METATYPE(SavePath)
Q_DECLARE_METATYPE(FullDisk::Kind)

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void oldFileStaysAndTheFailureIsSaid_data() {
        QTest::addColumn<SavePath>("savePath");
        QTest::addColumn<FullDisk::Kind>("kind");
        // The old files each save would replace.
        QTest::addColumn<QStringList>("names");
        const struct {
            const char* name;
            SavePath path;
            QStringList files;
        } paths[] = {
            {"Salva con nome...", SavePath::SaveAs, {"Analisi1.txt"}},
            {"Salva misure...", SavePath::SaveMeasurements, {"Misure.csv"}},
            {"OK over bjt.ini", SavePath::IniOk, {"bjt.ini"}},
            {"bjt-report --csv", SavePath::ReportCsv, {"q1.csv"}},
            {"bjt-report --plot", SavePath::ReportPlot, {"q1.png"}},
            {"Esporta...", SavePath::Export, {"q1.png", "q1-tabella.csv", "q1-analisi.json"}},
        };
        for (const FullDisk::Kind kind : {FullDisk::Kind::Mounted, FullDisk::Kind::Hooked})
            for (const auto& p : paths)
                QTest::addRow("%s, %s", p.name, qPrintable(kindName(kind)))
                    << p.path << kind << p.files;
    }

    void oldFileStaysAndTheFailureIsSaid() {
        QFETCH(SavePath, savePath);
        QFETCH(FullDisk::Kind, kind);
        QFETCH(QStringList, names);
        AppFixture app;
        FullDisk disk(app.dir.filePath("full"), kind);
        // The program lives on the full disk, so that its bjt.ini is there.
        platform::setExecutableFilePathForTests(disk.filePath("bjt"));
        const QString input = app.dir.filePath("q1.txt");
        QVERIFY(put(input, bjtreport::formatResults(bjtreport::testing::simulatedSweep(
                               bjtreport::testing::transistorParams(1.8e-14, 300, 1.0, 60)))));
        QMap<QString, QByteArray> old;
        for (const QString& name : names) {
            old[name] = name == "bjt.ini" ? QByteArray("[ArduSerCom]\r\nComPort=3\r\nOpened=0\r\n")
                                          : "the old " + name.toUtf8() + " kept\n";
            QVERIFY(put(disk.filePath(name), old[name]));
        }
        app.createWindows();
        const analyser::MeasurementRecord measured = record();
        ReportWindow window(Form1, Form2);
        QString target = disk.filePath(names[0]);
        platform::setSaveDialogHookForTests(
            [&](const platform::SaveDialogOptions&) { return target; });
        QVERIFY(disk.fill());
        const QStringList before = QDir(disk.path()).entryList(QDir::Files);

        const QString full = QStringLiteral("No space left on device");
        QStringList expected;
        ProgramRun run;
        switch (savePath) {
            case SavePath::SaveAs:
                Form2->Memo1->setPlainText("the new results");
                Form2->SalvaConNome1->trigger();
                expected << QString("Cannot create file \"%1\". %2").arg(target, full);
                break;
            case SavePath::SaveMeasurements:
                Form2->measurementsRecorded(measured);
                Form2->SalvaMisure1->trigger();
                expected << QString("Cannot create file \"%1\". %2").arg(target, full);
                break;
            case SavePath::IniOk:
                FormArduSerCom->Show();
                FormArduSerCom->CheckBoxConnesso->setChecked(false);
                QTest::mouseClick(FormArduSerCom->Button2, Qt::LeftButton);
                expected << "Unable to write to " + target;
                break;
            case SavePath::ReportCsv:
            case SavePath::ReportPlot: {
                const QString option = savePath == SavePath::ReportCsv ? "--csv" : "--plot";
                run = runProgram(BJT_REPORT, {option, target, input}, disk.environment());
                QCOMPARE(run.status, 1);
                QCOMPARE(QString::fromUtf8(run.err),
                         QString("bjt-report: %1: %2; nothing was written\n").arg(target, full));
                QCOMPARE(run.out, QByteArray());  // not even the summary
                break;
            }
            case SavePath::Export: {
                QString error;
                QVERIFY2(window.openFile(input, &error), qPrintable(error));
                // The old files are there: the export asks once before it replaces them.
                const QuestionAnswerer yes(QMessageBox::Yes);
                QTest::mouseClick(window.Esporta1, Qt::LeftButton);
                expected << QString("%1: %2; nothing was written").arg(target, full);
                break;
            }
        }
        platform::setSaveDialogHookForTests({});
        QCOMPARE(app.errors, expected);
        for (const QString& name : names) QCOMPARE(contents(disk.filePath(name)), old[name]);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files), before);
    }
};

QTEST_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
