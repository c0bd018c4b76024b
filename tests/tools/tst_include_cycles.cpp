// tools/include_cycles.py: a folder's include graph, a header and its source one module, fails
// on a cycle and names it; and report/ has none, so no include there runs back up.
#include <QDir>
#include <QtTest>

#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

namespace {

QString script() { return QStringLiteral(BJT_SOURCE_DIR "/tools/include_cycles.py"); }

}  // namespace

// The graph rows build small made-up folders and check the script's verdict and wording on them;
// reportHasNone() then puts the same script on the real tree.
class TestIncludeCycles : public QObject {
    Q_OBJECT

private slots:
    void graphs_data();
    void graphs();
    void reportHasNone();
};

void TestIncludeCycles::graphs_data() {
    QTest::addColumn<QStringList>("files");  // name, then its text, in pairs
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("named");

    QTest::newRow("a chain") << QStringList{"a.cpp", "#include \"x/b.h\"\n",
                                            "b.h",   "#include \"x/c.h\"\n",
                                            "c.h",   ""}
                             << 0 << QByteArray("3 modules, 2 arrows, 0 cycles");
    // Both files fold into module a, so the include between them joins a module to itself and is
    // no arrow: 1 module, 0 arrows.
    QTest::newRow("a source's own header")
        << QStringList{"a.cpp", "#include \"x/a.h\"\n", "a.h", ""} << 0
        << QByteArray("1 modules, 0 arrows, 0 cycles");
    // File by file there is no loop here, since b.h includes nothing. It closes once b.h and b.cpp
    // count as one module: a.h leads to b, and b.cpp leads back to a.
    QTest::newRow("through a header and its source")
        << QStringList{"a.h", "#include \"x/b.h\"\n", "b.h", "", "b.cpp", "#include \"x/a.h\"\n"}
        << 1 << QByteArray("cycle: a <-> b");
    // No header is written in this row, so "x/b.h" has to count as module b on the strength of
    // b.cpp alone. d points into the loop without being on it.
    QTest::newRow("three round") << QStringList{"a.cpp", "#include \"x/b.h\"\n",
                                                "b.cpp", "#include \"x/c.h\"\n",
                                                "c.cpp", "#include \"x/a.h\"\n",
                                                "d.cpp", "#include \"x/a.h\"\n"}
                                 << 1 << QByteArray("cycle: a <-> b <-> c");
    // y/b.h shares its base name with x/b.cpp. Were the folder ignored, a -> b would join b -> a
    // into a cycle and the status would be 1.
    QTest::newRow("another folder's file is no arrow")
        << QStringList{"a.cpp", "#include \"y/b.h\"\n", "b.cpp", "#include \"x/a.h\"\n"} << 0
        << QByteArray("b -> a");
}

void TestIncludeCycles::graphs() {
    QFETCH(QStringList, files);
    QFETCH(int, status);
    QFETCH(QByteArray, named);
    TestFolder dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("x"))));
    for (int k = 0; k + 1 < files.size(); k += 2)
        QVERIFY(dir.writeFile(QStringLiteral("x/") + files[k], files[k + 1].toUtf8()));
    const ProgramRun run =
        runProgram(QStringLiteral("python3"), {script(), QStringLiteral("x"), dir.path()});
    QVERIFY2(run.status == status, (run.out + run.err).constData());
    QVERIFY2(run.out.contains(named), run.out.constData());
}

void TestIncludeCycles::reportHasNone() {
    const ProgramRun run =
        runProgram(QStringLiteral("python3"), {script(), QStringLiteral("report"), BJT_SOURCE_DIR});
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    // The leading space matters: "10 cycles" contains "0 cycles" but not " 0 cycles".
    QVERIFY2(run.out.contains(" 0 cycles"), run.out.constData());
}

QTEST_GUILESS_MAIN(TestIncludeCycles)
#include "tst_include_cycles.moc"
