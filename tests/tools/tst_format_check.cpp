// tools/format.sh on a tree of its own: the formatter leaves comments as written, so a line over
// the column limit is the script's to find. --check fails on one and names its file and line;
// the rewriting run names it too but succeeds; a line at the limit passes, its columns counted
// as characters, not bytes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

namespace {

// A line of exactly `columns` characters: a comment, with `wide` in it when given.
QByteArray commentOf(int columns, const QString& wide = QString()) {
    const QString start = QStringLiteral("// ") + wide;
    return (start + QString(columns - start.size(), QLatin1Char('x'))).toUtf8();
}

}  // namespace

class TestFormatCheck : public QObject {
    Q_OBJECT

private slots:
    void wideLines_data();
    void wideLines();
};

void TestFormatCheck::wideLines_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("named");  // empty: nothing said

    const QByteArray atLimit = commentOf(100) + "\n";
    const QByteArray over = "int x = 1;\n" + commentOf(101) + "\n";
    const QStringList check{QStringLiteral("--check")};
    QTest::newRow("at the limit") << "a.cpp" << atLimit << check << 0 << QByteArray();
    QTest::newRow("one over") << "a.cpp" << over << check << 1
                              << QByteArray("a.cpp:2: wider than 100 columns");
    QTest::newRow("in a header") << "dir/b.h"
                                 << "#pragma once\n" + over << check << 1
                                 << QByteArray("dir/b.h:3: wider than 100 columns");
    // "±" is two bytes and one column.
    QTest::newRow("at the limit, not ASCII")
        << "a.cpp" << commentOf(100, QStringLiteral("IS ± sigma ")) + "\n"
        << check << 0 << QByteArray();
    QTest::newRow("over, not ASCII") << "a.cpp" << commentOf(101, QStringLiteral("± ")) + "\n"
                                     << check << 1 << QByteArray("a.cpp:1: wider than 100 columns");
    QTest::newRow("rewriting") << "a.cpp" << over << QStringList() << 0
                               << QByteArray("a.cpp:2: wider than 100 columns");
}

void TestFormatCheck::wideLines() {
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, named);

    TestFolder dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tools"))));
    QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
    const QString source = QStringLiteral(BJT_SOURCE_DIR);
    QVERIFY(dir.writeFile(QStringLiteral("tools/format.sh"),
                          contents(source + QStringLiteral("/tools/format.sh"))));
    QVERIFY(dir.writeFile(QStringLiteral(".clang-format"),
                          contents(source + QStringLiteral("/.clang-format"))));
    QVERIFY(dir.writeFile(file, text));
    const ProgramRun init = runProgram(
        QStringLiteral("git"),
        {QStringLiteral("-C"), dir.path(), QStringLiteral("init"), QStringLiteral("-q")});
    QVERIFY2(init.status == 0, init.err.constData());
    const ProgramRun add =
        runProgram(QStringLiteral("git"),
                   {QStringLiteral("-C"), dir.path(), QStringLiteral("add"), QStringLiteral("-A")});
    QVERIFY2(add.status == 0, add.err.constData());

    const ProgramRun run =
        runProgram(QStringLiteral("bash"),
                   QStringList{dir.filePath(QStringLiteral("tools/format.sh"))} + args);
    QVERIFY2(run.status == status, run.err.constData());
    if (named.isEmpty())
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    else
        QVERIFY2(run.err.contains(named), run.err.constData());
    // The rewriting run leaves a comment as it is, however wide.
    QCOMPARE(contents(dir.filePath(file)), text);
}

QTEST_GUILESS_MAIN(TestFormatCheck)
#include "tst_format_check.moc"
