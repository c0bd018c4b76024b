// Every input of the report read through one size limit: a regular file, a device that never
// ends and a FIFO fed without end are refused with their message, past the limit and no
// further; what fits is read whole, also from a FIFO. bjt-report refuses each so, exit 2.
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QtTest>

#include "report/input_file.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

using namespace bjtreport;

namespace {

enum class Kind { File, Fifo, Device };

// A FIFO at `path` with a shell writing `command`'s output into it; the writer ends when the
// reader closes its end (SIGPIPE) or its output does.
struct FedFifo {
    // Opening a FIFO for writing blocks until a reader opens it, so the shell waits there while
    // the constructor goes on: waitForStarted() only sees that the shell runs. Where mkfifo()
    // fails nothing is started and made stays false, which the tests check before they read.
    explicit FedFifo(const QString& path, const QString& command) {
        if (mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return;
        // arg() applies to the redirection alone, so a percent sign in the command stays as it is.
        // The path stands in single quotes and must hold none itself.
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), command + QStringLiteral(" > '%1'").arg(path)});
        made = writer.waitForStarted();
    }
    ~FedFifo() {
        // A shell whose FIFO no reader ever opened would still be waiting here, so it is killed
        // and reaped before its QProcess goes.
        if (writer.state() != QProcess::NotRunning) {
            writer.kill();
            writer.waitForFinished();
        }
    }
    QProcess writer;
    bool made = false;
};

// It holds no single quote, so the shell commands below can quote it whole.
const char* const kRecordishRow =
    "1,0,1,5,40,612,17,16,17,17,16,9,9,9,10,9,160,160,160,160,160,120,120,120,120,120";

}  // namespace

class TestReportInput : public QObject {
    Q_OBJECT
private slots:
    void limited_data();
    void limited();
    void bjtReportRefusesWhatNeverEnds_data();
    void bjtReportRefusesWhatNeverEnds();
};

void TestReportInput::limited_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("bytes");  // what the input holds; -1: without end
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("read");
    QTest::newRow("file under the limit") << int(Kind::File) << qint64(999) << qint64(1000) << true;
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and 1001 in the next row do not.
    QTest::newRow("file at the limit") << int(Kind::File) << qint64(1000) << qint64(1000) << true;
    QTest::newRow("file past the limit")
        << int(Kind::File) << qint64(1001) << qint64(1000) << false;
    QTest::newRow("empty file") << int(Kind::File) << qint64(0) << qint64(1000) << true;
    // More than the 64 KiB a Linux pipe holds by default, so the writer cannot deliver it in one
    // go and the reader has to continue until the end of the stream.
    QTest::newRow("FIFO that ends under the limit")
        << int(Kind::Fifo) << qint64(150000) << qint64(200000) << true;
    QTest::newRow("FIFO past the limit")
        << int(Kind::Fifo) << qint64(200001) << qint64(200000) << false;
    QTest::newRow("FIFO without end") << int(Kind::Fifo) << qint64(-1) << qint64(200000) << false;
    QTest::newRow("/dev/zero") << int(Kind::Device) << qint64(-1) << kMaxInputBytes << false;
}

void TestReportInput::limited() {
    QFETCH(int, kind);
    QFETCH(qint64, bytes);
    QFETCH(qint64, limit);
    QFETCH(bool, read);
    TestFolder folder;
    QString path = folder.filePath(QStringLiteral("input.csv"));
    // Declared outside the branches so that the writer lives until the read is over.
    std::unique_ptr<FedFifo> fifo;
    QByteArray expected;
    if (Kind(kind) == Kind::File) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Byte k is the digit k % 10, so the comparison checks contents as well as length.
        for (qint64 k = 0; k < bytes; ++k) expected += char('0' + k % 10);
        // The file is closed, and so flushed, at the end of this block, before it is read.
        QCOMPARE(f.write(expected), bytes);
    } else if (Kind(kind) == Kind::Fifo) {
        const QString command = bytes < 0 ? QStringLiteral("yes '%1'").arg(kRecordishRow)
                                          : QStringLiteral("head -c %1 /dev/zero").arg(bytes);
        fifo = std::make_unique<FedFifo>(path, command);
        QVERIFY(fifo->made);
        // Without end, bytes is -1 and max() makes that an empty array; a refused row never
        // compares it.
        expected = QByteArray(int(std::max<qint64>(bytes, 0)), '\0');
    } else {
        path = QStringLiteral("/dev/zero");
    }
    QByteArray got;
    QString error;
    QCOMPARE(readInputFile(path, &got, &error, limit), read);
    if (read) {
        QVERIFY(error.isEmpty());
        QCOMPARE(got, expected);
    } else {
        // A refusal hands out nothing of what was read up to the limit.
        QVERIFY(got.isEmpty());
        // The size that follows is left open, since the rows use different limits.
        QVERIFY2(error.startsWith(path + QStringLiteral(": more than ")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("a measurement record is about 45 KB")),
                 qPrintable(error));
    }
}

void TestReportInput::bjtReportRefusesWhatNeverEnds_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("/dev/zero") << int(Kind::Device);
    QTest::newRow("FIFO of record rows without end") << int(Kind::Fifo);
    QTest::newRow("5 MB file") << int(Kind::File);
}

void TestReportInput::bjtReportRefusesWhatNeverEnds() {
    QFETCH(int, kind);
    TestFolder folder;
    QString path = folder.filePath(QStringLiteral("q1.csv"));
    std::unique_ptr<FedFifo> fifo;
    if (Kind(kind) == Kind::Device) {
        path = QStringLiteral("/dev/zero");
    } else if (Kind(kind) == Kind::Fifo) {
        // The braces send both commands through the one redirection; without them only yes would
        // write to the FIFO. The two lines from printf make the stream begin like a record, so
        // that its size is what gets it refused.
        fifo = std::make_unique<FedFifo>(
            path,
            QStringLiteral("{ printf '# BJT measurement record\\n# format: 1\\n'; yes '%1'; }")
                .arg(kRecordishRow));
        QVERIFY(fifo->made);
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("# BJT measurement record\n# format: 1\n") > 0);
        // Growing the file fills it with zero bytes up to 5242880, past the 4 MB, behind a
        // beginning that looks like a record.
        QVERIFY(f.resize(5 * 1024 * 1024));
    }
    const ProgramRun r = runProgram(BJT_REPORT, {path});
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(QString::fromUtf8(r.err),
             QStringLiteral("bjt-report: %1: more than 4 MB; a measurement record is about "
                            "45 KB and the results text 8 KB, so this is not one\n")
                 .arg(path));
}

QTEST_GUILESS_MAIN(TestReportInput)
#include "tst_report_input.moc"
