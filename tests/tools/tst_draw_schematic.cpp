// draw-schematic itself: its command line, its failures, and a fresh picture that passes the
// same checks as the committed one.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "tests/support/test_folder.h"
#include "tests/tools/schematic_checks.h"

namespace {

// The exit code stays -1 unless the tool ran to a normal end, so a run that failed to start,
// crashed or hung matches none of the codes 0, 1 and 2 the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray stdErr;
};

Run drawSchematic(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(DRAW_SCHEMATIC), args);
    Run run;
    // The wait also fails when the tool could not be started; a tool still running after 60 s is
    // killed as QProcess is destroyed on return.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit) return run;
    run.exitCode = tool.exitCode();
    run.stdErr = tool.readAllStandardError();
    return run;
}

}  // namespace

class TestDrawSchematic : public QObject {
    Q_OBJECT
public:
    explicit TestDrawSchematic(QString out) : out_(std::move(out)) {}

private slots:
    void writesThePicture() {
        const Run run = drawSchematic({out_});
        QVERIFY2(run.exitCode == 0, run.stdErr.constData());
        QVERIFY(QFileInfo(out_).size() > 0);
    }

    void wantsExactlyOneOutput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList();
        QTest::newRow("two") << QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    }

    void wantsExactlyOneOutput() {
        QFETCH(QStringList, args);
        const Run run = drawSchematic(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.stdErr.contains("usage: draw-schematic OUT.jpg\n"), run.stdErr.constData());
    }

    void reportsAnUnwritableOutput() {
        // Nothing creates the "missing" folder, so the path cannot be opened for writing; the
        // expected code 1 tells this failure from the usage error's 2.
        const QString out = QFileInfo(out_).absolutePath() + QStringLiteral("/missing/s.jpg");
        const Run run = drawSchematic({out});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.stdErr.contains(out.toLocal8Bit()), run.stdErr.constData());
        QVERIFY(!QFileInfo::exists(out));
    }

private:
    QString out_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Declared before both test objects because its destructor removes the picture they share.
    TestFolder dir;
    if (!dir.isValid()) return 1;
    const QString out = dir.filePath(QStringLiteral("schematic.jpg"));

    TestDrawSchematic tool(out);
    int status = QTest::qExec(&tool, argc, argv);
    SchematicChecks checks(out);  // on the picture that writesThePicture() drew
    // qExec gives the number of failed tests, so the OR is zero only when both runs pass: 0 | 2
    // gives 2.
    status |= QTest::qExec(&checks, argc, argv);
    return status;
}

#include "tst_draw_schematic.moc"
