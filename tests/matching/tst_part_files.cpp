// A part's figures file written and read back, every way one can be damaged, and the scan of a
// series' folder: parts, records through the caller's reader, and every other file refused.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <cmath>

#include "matching/folder_scan.h"
#include "matching/part_file.h"
#include "report/input_file.h"
#include "tests/support/test_folder.h"

using namespace matching;

namespace {

// Builds a complete, measured part for a path. The part's own label is the file's base name, so
// "/serie/Q7.part" gives Q7, while the series label is Q7 whatever the path; folder() thus also
// shows that the scan lists parts by their own labels. Circuit and failure are left unset, and
// tests that need them set them afterwards.
PartFile measured(const QString& path, double icMa = 1, double hfe = 251.5) {
    PartFile f;
    f.part.file = path;
    f.part.label = QFileInfo(path).completeBaseName();
    f.seriesLabel = QStringLiteral("Q7");
    f.icMa = icMa;
    f.vceV = 3;
    f.part.hfe = hfe;
    f.part.hfeSigma = 0.42;
    f.part.vbeV = 0.651234;
    f.part.vbeSigmaV = 21e-6;
    f.ibUa = 3.976;
    f.ibSigmaUa = 0.011;
    return f;
}

// A failed check here returns from this helper only: the failure is recorded, but the calling test
// goes on. The file is closed when f goes out of scope, so its bytes are on disk before any scan
// starts.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

const QByteArray kGood =
    "BJT part 1\nlabel=Q1\nic_mA=1\nvce_V=3\nhfe=250\nhfe_sigma=0.5\n"
    "vbe_V=0.65\nvbe_sigma_V=2e-05\nib_uA=4\nib_sigma_uA=0.01\n";

// A stand-in for the report's record reader: a "RECORD" file is a record whose figures at the
// point are on its second line, "hfe vbe", or a damaged one when they are not there.
std::optional<bool> readRecord(const QByteArray& bytes, const QString& path,
                               const OperatingPoint& at, Part* part, QString* error) {
    // No value means "not a record at all", which the scan reports as neither a part nor a record;
    // false means a record that is damaged, refused with the reader's own error.
    if (!bytes.startsWith("RECORD\n")) return std::nullopt;
    // value(1) is empty when there is no second line, and splitting an empty array gives one empty
    // item. "RECORD\n" therefore ends with size 1 and counts as damaged, without an index out of
    // range.
    const QList<QByteArray> f = bytes.split('\n').value(1).split(' ');
    if (f.size() != 2) {
        *error = path + QStringLiteral(": the model could not be fitted");
        // The error begins with the path, yet folder() expects a bare why in the refusal, so the
        // scan has to take that prefix off.
        return false;
    }
    part->hfe = f[0].toDouble() * at.icMa;  // so that the test sees the point reached it
    part->vbeV = f[1].toDouble();
    return true;
}

// The scan reads files only through the function it is given, so the limit is the caller's. 4096
// bytes is ample for the files written here and less than the 5000 of huge.txt.
bool readBounded(const QString& path, QByteArray* bytes, QString* error) {
    return bjtreport::readInputFile(path, bytes, error, 4096);
}

}  // namespace

// Values go through partFileText and back through parsePartFile, first whole and then damaged; the
// folder tests put such texts on disk and let scanFolder sort them into parts and refusals. The
// slots share only kGood and the helpers above, so they can run in any order.
class TestPartFiles : public QObject {
    Q_OBJECT
private slots:
    void roundTrip() {
        const PartFile f = measured(QStringLiteral("/serie/Q7.part"));
        PartFile back;
        QString error;
        QVERIFY2(parsePartFile(partFileText(f), f.part.file, &back, &error), qPrintable(error));
        QCOMPARE(back.part.label, QStringLiteral("Q7"));
        QCOMPARE(back.seriesLabel, QStringLiteral("Q7"));
        // The text holds no path: the parser fills this from the path it is handed, which also
        // starts its error messages.
        QCOMPARE(back.part.file, f.part.file);
        QCOMPARE(back.icMa, f.icMa);
        QCOMPARE(back.vceV, f.vceV);
        QCOMPARE(back.part.hfe, f.part.hfe);
        QCOMPARE(back.part.hfeSigma, f.part.hfeSigma);
        QCOMPARE(back.part.vbeV, f.part.vbeV);
        QCOMPARE(back.part.vbeSigmaV, f.part.vbeSigmaV);
        QCOMPARE(back.ibUa, f.ibUa);
        QCOMPARE(back.ibSigmaUa, f.ibSigmaUa);
    }

    // The circuit a part was converted with comes back as written; a file that does not state
    // one, as those written before it was kept, reads as it did.
    void circuitKept() {
        PartFile f = measured(QStringLiteral("/serie/Q7.part"));
        f.circuit = QStringLiteral("calibrated, nominal supply");
        f.supplyV = 5;
        f.collectorOhms = 331.2;
        f.baseOhms = 55870;
        const QByteArray text = partFileText(f);
        // Checking the end of the text fixes the order of the four keys and their plain decimal
        // form, 331.2 and not 331.19999. The leading line break proves that circuit starts a line
        // of its own.
        QVERIFY2(text.endsWith("\ncircuit=calibrated, nominal supply\nsupply_V=5\nrc_ohm=331.2\n"
                               "rb_ohm=55870\n"),
                 text.constData());
        PartFile back;
        QString error;
        QVERIFY2(parsePartFile(text, f.part.file, &back, &error), qPrintable(error));
        QCOMPARE(back.circuit, f.circuit);
        QCOMPARE(back.supplyV, 5.0);
        QCOMPARE(back.collectorOhms, 331.2);
        QCOMPARE(back.baseOhms, 55870.0);
        // back still holds the circuit of the parse above. The empty string and the 0 expected
        // below therefore also show that parsing clears what a file does not state, instead of
        // leaving 5 V from the previous part.
        QVERIFY2(parsePartFile(kGood, f.part.file, &back, &error), qPrintable(error));
        QCOMPARE(back.circuit, QString());
        QCOMPARE(back.supplyV, 0.0);
        QCOMPARE(back.part.hfe, 250.0);
        // Not stated, nothing is written of it.
        QVERIFY(!partFileText(back).contains("circuit"));
    }

    // A line break in a label or a failure's why would start a line of its own.
    void oneLineValues() {
        PartFile f = measured(QStringLiteral("/serie/Q7.part"));
        f.seriesLabel = QStringLiteral("Q7\nhfe=999");
        PartFile back;
        QString error;
        // Had the line break survived, the text would give hfe twice and be refused, as the "given
        // twice" row shows; success means it was written on one line.
        QVERIFY2(parsePartFile(partFileText(f), f.part.file, &back, &error), qPrintable(error));
        QCOMPARE(back.part.hfe, 251.5);
        // A failure makes the parse return false even though all the figures are present. The
        // break comes out as a blank, so the why reads "no gain ic_mA=1".
        f.failure = QStringLiteral("no gain\nic_mA=1");
        QVERIFY(!parsePartFile(partFileText(f), f.part.file, &back, &error));
        QCOMPARE(error, QStringLiteral("/serie/Q7.part: not measured: no gain ic_mA=1"));
    }

    void damaged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("not a part file") << QByteArray("step,base_duty\n") << "not a part file";
        QTest::newRow("empty") << QByteArray() << "not a part file";
        QTest::newRow("another version")
            << QByteArray(kGood).replace("part 1", "part 2") << "not a part file";
        QTest::newRow("no hFE") << QByteArray(kGood).replace("hfe=250\n", "") << "no hfe";
        QTest::newRow("hFE not a number")
            << QByteArray(kGood).replace("hfe=250", "hfe=2x0") << "hfe is not a number: 2x0";
        // Qt's conversion accepts "inf" as a double, so a successful conversion is not enough: the
        // parser must check that the value is finite too.
        QTest::newRow("hFE infinite")
            << QByteArray(kGood).replace("hfe=250", "hfe=inf") << "hfe is not a number: inf";
        QTest::newRow("VBE not above 0") << QByteArray(kGood).replace("vbe_V=0.65", "vbe_V=-0.65")
                                         << "vbe_V must be above 0: -0.65";
        QTest::newRow("negative scatter")
            << QByteArray(kGood).replace("hfe_sigma=0.5", "hfe_sigma=-1")
            << "hfe_sigma must be above 0: -1";
        QTest::newRow("given twice")
            << QByteArray(kGood + "hfe=300\n") << "line 11 gives hfe again";
        QTest::newRow("not key=value")
            << QByteArray(kGood + "garbage\n") << "line 11 is not key=value";
        // A decimal comma is refused outright; reading up to the comma would give a believable but
        // wrong 4 V.
        QTest::newRow("supply not a number")
            << QByteArray(kGood + "circuit=calibrated\nsupply_V=4,8\n")
            << "supply_V is not a number above 0: 4,8";
        // 0 is what a field holds when the file does not state it, so a stated 0 cannot be let in
        // as a value.
        QTest::newRow("resistor 0") << QByteArray(kGood + "circuit=calibrated\nrc_ohm=0\n")
                                    << "rc_ohm is not a number above 0: 0";
        // The figures are missing as well, but the failure has to be reported ahead of them, or
        // the user would read about a missing key.
        QTest::newRow("not measured")
            << QByteArray("BJT part 1\nlabel=Q3\nfailed=no gain\n") << "not measured: no gain";
    }
    void damaged() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        PartFile f;
        QString error;
        QVERIFY(!parsePartFile(bytes, QStringLiteral("/s/Q1.part"), &f, &error));
        QCOMPARE(error, QStringLiteral("/s/Q1.part: ") + why);
    }

    void windowsLineEnds() {
        PartFile f;
        QString error;
        // The CR must go before the first line is compared, or "BJT part 1\r" would not be
        // recognised as a part file.
        QVERIFY2(parsePartFile(QByteArray(kGood).replace("\n", "\r\n"), "Q1.part", &f, &error),
                 qPrintable(error));
        QCOMPARE(f.part.hfe, 250.0);
    }

    void folder() {
        TestFolder t;
        const QString d = t.filePath("serie");
        QVERIFY(QDir().mkpath(d + "/inner"));
        write(d + "/Q1.part", partFileText(measured(d + "/Q1.part")));
        // 1.005 mA is 0.5 % off the scan's 1 mA and is kept, while Q4 at 2 mA is refused: the
        // points are compared with a tolerance, not for equality.
        write(d + "/Q2.part", partFileText(measured(d + "/Q2.part", 1.005, 253)));
        PartFile failed = measured(d + "/Q3.part");
        failed.failure = QStringLiteral("no part in the socket");
        write(d + "/Q3.part", partFileText(failed));
        write(d + "/Q4.part", partFileText(measured(d + "/Q4.part", 2)));
        write(d + "/Q5.part", QByteArray(kGood).replace("vbe_V=0.65", "vbe_V=zero"));
        write(d + "/misure Q6.txt", "RECORD\n200 0.652\n");
        write(d + "/Q8.txt", "RECORD\n");
        // A good record, but its label Q2 is already taken by Q2.part, so it is refused with the
        // path of the file that holds the label.
        write(d + "/Q2.txt", "RECORD\n210 0.653\n");
        write(d + "/notes.txt", "remember the heat sink\n");
        write(d + "/huge.txt", QByteArray(5000, 'x'));
        // This good part appears neither among the parts nor among the refusals: subfolders are
        // not entered and not reported.
        write(d + "/inner/Q9.part", partFileText(measured(d + "/inner/Q9.part")));
        // Opening a FIFO for reading blocks until a writer comes, so a scan that opened every name
        // plainly would hang here.
        QCOMPARE(mkfifo(QFile::encodeName(d + "/pipe.txt").constData(), 0600), 0);

        FolderScan scan;
        QString error;
        // No point is given, so the scan has to find 1 mA, 3 V from the parts themselves. It
        // returns true in spite of the refusals.
        QVERIFY(scanFolder(d, std::nullopt, readBounded, readRecord, &scan, &error));
        QCOMPARE(scan.at.icMa, 1.0);
        QCOMPARE(scan.at.vceV, 3.0);
        QStringList labels;
        for (const Part& p : scan.parts) labels << p.label + "@" + QFileInfo(p.file).fileName();
        QCOMPARE(labels, QStringList({"Q1@Q1.part", "Q2@Q2.part", "misure Q6@misure Q6.txt"}));
        QCOMPARE(scan.parts[2].hfe, 200.0);
        QCOMPARE(scan.parts[2].vbeV, 0.652);
        QStringList refused;
        for (const Refusal& r : scan.refused)
            refused << QFileInfo(r.file).fileName() + ": " + r.why;
        // Only the refusals are sorted, so their order is not tested, while that of the parts
        // above is. Capitals sort before small letters, which puts huge.txt after Q8.txt.
        refused.sort();
        // The entry for huge.txt is taken from the list itself, so this comparison settles only
        // its presence and place; its words are checked just below. If it were absent, value(0)
        // would be empty and the lists would differ.
        QCOMPARE(refused,
                 QStringList(
                     {"Q2.txt: " + d + "/Q2.part gives the same label, Q2",
                      "Q3.part: not measured: no part in the socket",
                      "Q4.part: measured at 2 mA, 3 V, not at 1 mA, 3 V",
                      "Q5.part: vbe_V is not a number: zero",
                      "Q8.txt: the model could not be fitted", refused.filter("huge.txt").value(0),
                      "notes.txt: neither a part nor a record", "pipe.txt: not a regular file"}));
        QVERIFY2(refused.filter("huge.txt").value(0).contains("more than 4096 bytes"),
                 qPrintable(refused.filter("huge.txt").value(0)));
    }

    // The point asked for sets which parts are kept, and the point the records are read at.
    void folderAtAPoint() {
        TestFolder t;
        write(t.filePath("Q1.part"), partFileText(measured(t.filePath("Q1.part"))));
        write(t.filePath("Q4.part"), partFileText(measured(t.filePath("Q4.part"), 2)));
        write(t.filePath("R.txt"), "RECORD\n100 0.66\n");
        FolderScan scan;
        QString error;
        QVERIFY(scanFolder(t.path(), OperatingPoint{2, 3}, readBounded, readRecord, &scan, &error));
        QCOMPARE(scan.parts.size(), size_t(2));
        QCOMPARE(scan.parts[0].label, QStringLiteral("Q4"));
        // The record states 100 and the reader multiplies by the current, 100 * 2 = 200, so a
        // record read at 1 mA would show 100 here.
        QCOMPARE(scan.parts[1].hfe, 200.0);
        QCOMPARE(scan.refused.size(), size_t(1));
        QCOMPARE(scan.refused[0].why, QStringLiteral("measured at 1 mA, 3 V, not at 2 mA, 3 V"));
    }

    // Only a folder that cannot be scanned makes scanFolder return false; refused files do not.
    void noFolder() {
        FolderScan scan;
        QString error;
        QVERIFY(!scanFolder("/nonexistent/serie", std::nullopt, readBounded, readRecord, &scan,
                            &error));
        QCOMPARE(error, QStringLiteral("/nonexistent/serie: no such folder"));
    }
};

QTEST_GUILESS_MAIN(TestPartFiles)
#include "tst_part_files.moc"
