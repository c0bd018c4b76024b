// What `cmake --install` puts under /usr (into a staging folder, as the Debian package is
// made): exactly the programs, their manual pages, the desktop entry, its icon, the AppStream
// metadata, the package's documents and the firmware when the build made it; and the installed
// command-line programs run from there.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

namespace {

// Drives the expected file list and the rows for modes and page titles, so a program added here
// must also be installed with a manual page. The option and usage tests keep lists of their own.
const QStringList kPrograms = {"bjt", "bjt-report", "bjt-board-sim", "bjt-flash"};

// Paths are written relative to the staging root, with no leading slash, because they are compared
// as plain strings with what filesBelow() returns.
QSet<QString> expectedFiles() {
    QSet<QString> files = {
        "usr/share/applications/bjt.desktop",  "usr/share/icons/hicolor/scalable/apps/bjt.svg",
        "usr/share/metainfo/bjt.metainfo.xml", "usr/share/doc/bjt/copyright",
        "usr/share/doc/bjt/changelog.gz",
    };
    for (const QString& p : kPrograms) {
        files.insert("usr/bin/" + p);
        files.insert("usr/share/man/man1/" + p + ".1.gz");
    }
#ifdef BJT_SHIPPED_HEX
    // Expected just when the build defines the macro; without it, an installed firmware file
    // counts as one too many.
    files.insert("usr/share/bjt/bjt-firmware.hex");
#endif
    return files;
}

// Every file below `root`, by its path from there.
QSet<QString> filesBelow(const QString& root) {
    QSet<QString> files;
    // Hidden files are listed too, so a stray dotfile in the install shows up as an extra.
    // Directories themselves are not listed, so an empty one goes unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

}  // namespace

// initTestCase() installs once into root_, and the tests after it just read that tree or run
// programs from it. Qt Test runs it first and skips the rest if it fails, so no test has to check
// that the install worked. The tree sits inside folder_, which therefore has to live as long as
// the tests.
class TestInstall : public QObject {
    Q_OBJECT

    TestFolder folder_;
    QString root_;

    // Gives the unpacked page and drops gzip's status, so a page that can't be unpacked shows up
    // as text not found in it. manualPagesName() runs gzip itself because it checks that status.
    QByteArray manualPage(const QString& program) const {
        return runProgram(QStringLiteral("gzip"),
                          {"-dc", QDir(root_).filePath("usr/share/man/man1/" + program + ".1.gz")})
            .out;
    }

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        root_ = folder_.filePath(QStringLiteral("root"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so /usr/bin/bjt lands in root_/usr/bin/bjt.
        // Without it the install would go to the machine's own /usr.
        env.insert(QStringLiteral("DESTDIR"), root_);
        const ProgramRun r =
            runProgram(QStringLiteral(BJT_CMAKE),
                       {"--install", QStringLiteral(BJT_BUILD_DIR), "--prefix", "/usr"}, env);
        QVERIFY2(r.status == 0, (r.out + r.err).constData());
    }

    void installsExactlyTheShippedFiles() {
        const QSet<QString> installed = filesBelow(root_);
        const QSet<QString> expected = expectedFiles();
        // Set differences both ways: a file that is no longer installed ends up in `missing`, one
        // that nobody listed in `extra`. A renamed file appears in both.
        QStringList missing = (expected - installed).values(),
                    extra = (installed - expected).values();
        // A QSet has no fixed order; sorting keeps the failure messages the same from run to run.
        missing.sort();
        extra.sort();
        QVERIFY2(missing.isEmpty(), qPrintable("not installed: " + missing.join(' ')));
        QVERIFY2(extra.isEmpty(), qPrintable("installed besides: " + extra.join(' ')));
    }

    void filesHaveTheirModes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        for (const QString& p : kPrograms) QTest::newRow(qPrintable(p)) << "usr/bin/" + p << true;
        QTest::newRow("desktop entry") << "usr/share/applications/bjt.desktop" << false;
        QTest::newRow("manual page") << "usr/share/man/man1/bjt.1.gz" << false;
    }
    void filesHaveTheirModes() {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(QDir(root_).filePath(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QCOMPARE(info.isExecutable(), executable);
        // Users other than the owner must be able to read what is installed, whatever the umask of
        // the build.
        QVERIFY(info.permissions().testFlag(QFileDevice::ReadOther));
    }

    // The desktop entry starts the installed program and shows the installed icon.
    void desktopEntryNamesInstalledFiles() {
        QFile entry(QDir(root_).filePath("usr/share/applications/bjt.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The newlines on both sides make this a match of the whole line: "Exec=bjt-report" or
        // "TryExec=bjt" would not do.
        QVERIFY(text.contains("\nExec=bjt\n"));
        // A bare name, not a path: the desktop looks it up in the icon theme, where
        // hicolor/scalable/apps/bjt.svg answers to it.
        QVERIFY(text.contains("\nIcon=bjt\n"));
        QVERIFY(QFileInfo(QDir(root_).filePath("usr/bin/bjt")).isExecutable());
        QVERIFY(QFileInfo::exists(
            QDir(root_).filePath("usr/share/icons/hicolor/scalable/apps/bjt.svg")));
    }

    // The manual pages are whole gzip streams of a page for their command.
    void manualPagesName_data() {
        QTest::addColumn<QString>("program");
        for (const QString& p : kPrograms) QTest::newRow(qPrintable(p)) << p;
    }
    void manualPagesName() {
        QFETCH(QString, program);
        // gzip checks the stream's length and checksum as it unpacks, so a truncated or damaged
        // page gives a status other than 0.
        const ProgramRun r =
            runProgram(QStringLiteral("gzip"),
                       {"-dc", QDir(root_).filePath("usr/share/man/man1/" + program + ".1.gz")});
        QCOMPARE(r.status, 0);
        // roff spells a hyphen in a name as \-.
        const QByteArray title = program.toUpper().toUtf8().replace("-", "\\-");
        // For bjt-report the page must start with ".TH BJT\-REPORT ". The closing space ends the
        // name, so bjt's row, looking for ".TH BJT ", would refuse the page of bjt-report.
        QVERIFY2(r.out.startsWith(".TH " + title + ' '), r.out.left(80).constData());
        QVERIFY(r.out.contains(".SH NAME"));
    }

    // Each command-line program's page describes every option its --help lists.
    void manualPagesDescribeEveryOption_data() {
        QTest::addColumn<QString>("program");
        for (const char* p : {"bjt-report", "bjt-board-sim", "bjt-flash"})
            QTest::newRow(p) << QString(p);
    }
    void manualPagesDescribeEveryOption() {
        QFETCH(QString, program);
        const ProgramRun help =
            runProgram(QDir(root_).filePath("usr/bin/" + program), {QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        const QByteArray page = manualPage(program);
        // Takes the name alone: "--link PATH" gives "--link", and "--name=X" would give "--name".
        // A letter must follow the two hyphens, so a bare "--" is not taken for an option.
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        QSet<QString> options;
        for (const QRegularExpressionMatch& m :
             option.globalMatch(QString::fromUtf8(help.out + help.err)))
            options.insert(m.captured());
        // The help options are not required to have an entry in the page.
        options.remove(QStringLiteral("--help"));
        options.remove(QStringLiteral("--help-all"));
        // With no options found the loop below would check nothing and the test would pass.
        QVERIFY(!options.isEmpty());
        for (const QString& o : options) {
            // Spelt with roff's hyphens, and followed by no more of the name.
            const QByteArray spelt = o.toUtf8().replace("-", "\\-");
            // The name is escaped because its roff spelling has backslashes, which a pattern would
            // read as its own. The lookahead refuses a longer option: \-\-plot is not found in
            // \-\-plots or in \-\-plot\-size, but is found before a space or a full stop.
            const QRegularExpression inPage(QRegularExpression::escape(QString::fromUtf8(spelt)) +
                                            QStringLiteral("(?![a-z]|\\\\-)"));
            QVERIFY2(inPage.match(QString::fromUtf8(page)).hasMatch(),
                     qPrintable(program + ": " + o + " is not in its manual page"));
        }
    }

    // bjt-report's page says what it reads and what it writes, not the results text alone.
    void reportPageNamesItsInputsAndOutputs() {
        const QByteArray page = manualPage("bjt-report");
        // Each phrase is sought byte for byte in the roff source, so a line break inside
        // "measurement record" or a hyphen written as \- in "Gummel-Poon" would fail the test.
        for (const char* what : {"measurement record", "results text", "JSON", "CSV",
                                 "PNG, SVG or PDF", "Gummel-Poon"})
            QVERIFY2(page.contains(what), what);
    }

    void installedToolsRun_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("usage");
        // The texts are pieces of each program's usage line, so a change to its arguments has to
        // be made here as well.
        QTest::newRow("bjt-report") << "bjt-report" << QByteArray("RESULTS [RESULTS2]");
        QTest::newRow("bjt-flash") << "bjt-flash" << QByteArray("PORT [HEX]");
        QTest::newRow("bjt-board-sim") << "bjt-board-sim" << QByteArray("--link PATH");
    }
    void installedToolsRun() {
        QFETCH(QString, program);
        QFETCH(QByteArray, usage);
        const ProgramRun r =
            runProgram(QDir(root_).filePath("usr/bin/" + program), {QStringLiteral("--help")});
        QCOMPARE(r.status, 0);
        // Both streams are searched, so it does not matter which one the help goes to.
        QVERIFY2((r.out + r.err).contains(usage), (r.out + r.err).constData());
    }

#ifdef BJT_SHIPPED_HEX
    void shipsTheBuiltFirmware() {
        QFile built(QStringLiteral(BJT_SHIPPED_HEX));
        QFile shipped(QDir(root_).filePath("usr/share/bjt/bjt-firmware.hex"));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // Compares the contents, which the file list can't: a stale or altered hex file under the
        // right name would pass there.
        QCOMPARE(shipped.readAll(), built.readAll());
    }
#endif
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
