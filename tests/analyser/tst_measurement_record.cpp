// The measurement record's text: its header, one row per point with every raw count, a reading
// without a reply as an empty field, the last run of each sweep, the same bytes in any locale.
#include <QtTest>
#include <clocale>

#include "analyser/measurement_record.h"

namespace {

// A fixed UTC instant, so that the header's date and the start times given as offsets from it come
// out as the same literal text whatever the clock or time zone of the machine that runs the tests.
const QDateTime kDate(QDate(2026, 12, 17), QTime(12, 34, 56), Qt::UTC);

// A point whose counts tell where they stand: sample k of channel c of point n reads
// 1000 - 100 * c - 10 * k - n, so that a swapped column shows.
analyser::RecordedPoint point(int step, int n, int dutyVu, int dutyVi, uint32_t timeMs) {
    // Every reading starts out as replied; a test that needs a lost one clears the flag
    // afterwards. With n = 1 the counts run from 999 down to 1000 - 300 - 40 - 1 = 659, and at n =
    // 50, the highest used here, the lowest is 610, so the cast to 16 bits never wraps.
    analyser::RecordedPoint p;
    p.step = step;
    p.point = n;
    p.dutyVu = dutyVu;
    p.dutyVi = dutyVi;
    p.timeMs = timeMs;
    // The samples are stored by reading first and channel second, while a row of the text lists
    // all five readings of one channel before the next channel. Steps of 10 per reading and 100
    // per channel make a missing transposition visible.
    for (int k = 0; k < analyser::kRecordSamples; ++k)
        for (int c = 0; c < analyser::kRecordChannels; ++c)
            p.samples[k][c] = {static_cast<uint16_t>(1000 - 100 * c - 10 * k - n), true};
    return p;
}

using Reference = std::optional<double>;

// The default resistors differ from the nominal 330 and 56000 ohm, so the text shows which set was
// used. The 4.95 V supply likewise differs from the nominal 5 V and from the supplies worked out
// from the reference readings, so it can be told apart wherever it is printed.
sweep::CircuitCalibration calibration(double rc = 335, double rb = 55100) {
    sweep::CircuitCalibration c;
    c.bandgapVolts = 1.08;
    c.collectorOhms = rc;
    c.baseOhms = rb;
    c.supplyVolts = 4.95;
    return c;
}

// The header's lines from the one naming the resistors to the columns, without those of the
// sweep's own (its state, its run).
QByteArray circuitLines(const QByteArray& text) {
    QByteArray out;
    // Splitting removes the line ends, so each kept line gets its own back and the result can be
    // compared with literal text. The loop stops at the columns line, so the data rows are never
    // looked at.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("# columns")) break;
        // The filter names what to leave out, not what to keep: the resistor, full scale, samples,
        // calibration and supply lines pass because nothing here matches them. A new kind of
        // header line would pass too and fail the exact comparison in circuitOfTheRecord until it
        // is expected there or skipped here.
        if (line.startsWith("# sweep:") || line.startsWith("# taken:") ||
            line.startsWith("# running:") || !line.startsWith("# ") ||
            line.startsWith("# program:") || line.startsWith("# date:") ||
            line.startsWith("# format:") || line.startsWith("# BJT"))
            continue;
        out += line + '\n';
    }
    return out;
}

// The row of column names that stands between the commented header and the data. The four channels
// appear in the order of their index in a sample: vu is 0, vce 1, vi 2 and vbe 3.
const char* const kHeaderRows =
    "sweep,step,point,duty_vu,duty_vi,time_ms,vu_1,vu_2,vu_3,vu_4,vu_5,vce_1,vce_2,vce_3,vce_4,"
    "vce_5,vi_1,vi_2,vi_3,vi_4,vi_5,vbe_1,vbe_2,vbe_3,vbe_4,vbe_5\n";

}  // namespace

// QtTest finds the private slots through the meta-object and runs them one by one; a slot ending
// in _data fills the table for the slot of the same name. Each test builds its own record, so none
// relies on points another has added.
class TestMeasurementRecord : public QObject {
    Q_OBJECT
private slots:
    void emptyUntilASweepStarts() {
        analyser::MeasurementRecord r;
        QVERIFY(r.isEmpty());
        r.addPoint(point(0, 1, 5, 40, 0));  // no sweep runs: dropped
        r.beginSweep(2, "collector_duty=250 base_duty=5:5:250 settle_base_ms=200");
        // Starting a sweep is enough to make the record non-empty; it needs no point for that. The
        // empty point list checked at the end also proves that the early point was not kept back
        // and handed to sweep 2.
        QVERIFY(!r.isEmpty());
        QVERIFY(r.holds(2));
        QVERIFY(!r.holds(1));
        QCOMPARE(r.state(2), analyser::MeasurementRecord::State::Running);
        QVERIFY(r.points(2).empty());
    }

    void wholeText() {
        analyser::MeasurementRecord r;
        r.beginSweep(1,
                     "base_duty=40:20:180 collector_duty=5:5:250 settle_base_ms=500 "
                     "settle_collector_ms=100",
                     kDate.addSecs(-1800));
        // For this point vu_1 is 1000 - 1 = 999, vce_1 is 899, vi_1 is 799 and vbe_1 is 699, which
        // are the starts of the four groups of five in the first expected row.
        r.addPoint(point(0, 1, 5, 40, 612));
        analyser::RecordedPoint lost = point(0, 2, 10, 40, 1650);
        // Clearing the flag leaves the count in place, here 1000 - 200 - 2 = 798. The expected row
        // has nothing between the two commas, so the writer must go by the flag and not by the
        // number.
        lost.samples[0][2].replied = false;  // vi_1
        // With the last field empty the row must still end in its comma, or it would have one
        // column fewer than the others.
        lost.samples[4][3].replied = false;  // vbe_5, the row's last field
        r.addPoint(lost);
        r.endSweep(false);
        // Moves the run number on without dropping what is recorded: sweep 1 stays in the text
        // with run=1, and the sweep begun next carries run=2.
        r.newRun();  // "Cancella"
        r.beginSweep(2, "collector_duty=77 base_duty=5:5:250 settle_base_ms=200",
                     kDate.addSecs(-60));
        r.addPoint(point(0, 1, 77, 5, 0));
        r.endSweep(true);
        // Compared as one literal, so a change in the order, spacing or decimals of any line fails
        // the test. No calibration was set, hence the nominal resistors and supply, and no
        // reference was read, hence the empty reference fields. The start times are kDate less
        // 1800 s, 12:04:56, and less 60 s, 12:33:56.
        const QByteArray expected =
            QByteArray(
                "# BJT measurement record\n"
                "# format: 1\n"
                "# program: bjt 9.9\n"
                "# date: 2026-12-17T12:34:56Z\n"
                "# collector_resistor_ohm: 330\n"
                "# base_resistor_ohm: 56000\n"
                "# full_scale_v: 5.000\n"
                "# full_scale_counts: 1023\n"
                "# samples_per_point: 5\n"
                "# calibration: none\n"
                "# sweep: 1 \"Analisi 1\" abandoned base_duty=40:20:180 "
                "collector_duty=5:5:250 settle_base_ms=500 settle_collector_ms=100\n"
                "# taken: 1 run=1 started=2026-12-17T12:04:56Z\n"
                "# supply: 1 reference_before= reference_after= supply_v=5.000 from=nominal\n"
                "# sweep: 2 \"Analisi 2\" complete collector_duty=77 base_duty=5:5:250 "
                "settle_base_ms=200\n"
                "# taken: 2 run=2 started=2026-12-17T12:33:56Z\n"
                "# supply: 2 reference_before= reference_after= supply_v=5.000 from=nominal\n"
                "# columns: sweep, step, point, duty_vu, duty_vi, time_ms, vu_1..vu_5, "
                "vce_1..vce_5, vi_1..vi_5, vbe_1..vbe_5; counts 0..1023, an empty count "
                "is a reading without a reply (the program counted it as 0)\n") +
            kHeaderRows +
            "1,0,1,5,40,612,999,989,979,969,959,899,889,879,869,859,799,789,779,769,759,699,689,"
            "679,669,659\n"
            "1,0,2,10,40,1650,998,988,978,968,958,898,888,878,868,858,,788,778,768,758,698,688,"
            "678,668,\n"
            "2,0,1,77,5,0,999,989,979,969,959,899,889,879,869,859,799,789,779,769,759,699,689,"
            "679,669,659\n";
        const QByteArray text = r.text("bjt 9.9", kDate);
        QCOMPARE(text, expected);
    }

    // The circuit the counts were measured with: the resistors and the reference once, and per
    // sweep the reference's readings before and after it with the supply they give, or the
    // nominal one, said so, without a calibration or a reading.
    void circuitOfTheRecord_data() {
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<double>("rc");
        QTest::addColumn<double>("rb");
        QTest::addColumn<Reference>("before");
        QTest::addColumn<Reference>("after");
        QTest::addColumn<Reference>("supply");
        QTest::addColumn<QByteArray>("lines");
        const QByteArray nominalHead =
            "# collector_resistor_ohm: 330\n# base_resistor_ohm: 56000\n# full_scale_v: 5.000\n"
            "# full_scale_counts: 1023\n# samples_per_point: 5\n# calibration: none\n";
        const QByteArray calibratedHead =
            "# collector_resistor_ohm: 335\n# base_resistor_ohm: 55100\n# full_scale_v: 5.000\n"
            "# full_scale_counts: 1023\n# samples_per_point: 5\n"
            "# calibration: reference_v=1.0800 supply_v=4.950\n";
        // The resistors in this row go unused, as no calibration is set; the head must still show
        // the nominal ones. Both readings are written out, but without a calibration they give no
        // supply, so supplyOf is expected empty while the text falls back to 5.000.
        QTest::newRow("nominal, reference read")
            << false << 335.0 << 55100.0 << Reference(230) << Reference(231) << Reference()
            << nominalHead +
                   "# supply: 1 reference_before=230.00 reference_after=231.00 supply_v=5.000 "
                   "from=nominal\n";
        // Two readings are averaged first: (230 + 231) / 2 = 230.5 counts, and 1.08 V * 1023 /
        // 230.5 = 4.7932 V. The reference voltage is fixed, so a lower count means a higher
        // supply.
        QTest::newRow("calibrated, reference read before and after")
            << true << 335.0 << 55100.0 << Reference(230) << Reference(231)
            << Reference(1.08 * 1023 / 230.5)
            << calibratedHead +
                   "# supply: 1 reference_before=230.00 reference_after=231.00 supply_v=4.7932 "
                   "from=reference\n";
        // With one reading there is nothing to average, and it serves alone: 1.08 * 1023 / 230.25
        // = 4.7984 V.
        QTest::newRow("calibrated, abandoned before its reading after")
            << true << 335.0 << 55100.0 << Reference(230.25) << Reference()
            << Reference(1.08 * 1023 / 230.25)
            << calibratedHead +
                   "# supply: 1 reference_before=230.25 reference_after= supply_v=4.7984 "
                   "from=reference\n";
        // Without a reading the supply falls back to the nominal 5.000 V and not to the
        // calibration's own 4.950 V, which still appears on the calibration line.
        QTest::newRow("calibrated, reference unanswered")
            << true << 335.0 << 55100.0 << Reference() << Reference() << Reference()
            << calibratedHead +
                   "# supply: 1 reference_before= reference_after= supply_v=5.000 "
                   "from=nominal\n";
        // A resistor prints its tenth when it has one, 334.7, and no decimals when it is whole, as
        // 335 in the rows above.
        QTest::newRow("calibrated, resistors to a tenth of an ohm")
            << true << 334.7 << 55123.4 << Reference(225) << Reference(225)
            << Reference(1.08 * 1023 / 225)
            << QByteArray(
                   "# collector_resistor_ohm: 334.7\n# base_resistor_ohm: 55123.4\n"
                   "# full_scale_v: 5.000\n# full_scale_counts: 1023\n"
                   "# samples_per_point: 5\n"
                   "# calibration: reference_v=1.0800 supply_v=4.950\n"
                   "# supply: 1 reference_before=225.00 reference_after=225.00 "
                   "supply_v=4.9104 from=reference\n");
    }
    void circuitOfTheRecord() {
        QFETCH(bool, calibrated);
        QFETCH(double, rc);
        QFETCH(double, rb);
        QFETCH(Reference, before);
        QFETCH(Reference, after);
        QFETCH(Reference, supply);
        QFETCH(QByteArray, lines);
        analyser::MeasurementRecord r;
        // The calibration has to be set before beginSweep, since a sweep keeps the one in force
        // when it starts.
        if (calibrated) r.setCalibration(calibration(rc, rb));
        r.beginSweep(1, "a");
        // The flag tells which of the two readings is given: false for the one before the sweep,
        // true for the one after it.
        r.setReference(false, before);
        r.addPoint(point(0, 1, 5, 40, 0));
        r.setReference(true, after);
        // A sweep without a reading after it ends as abandoned. This does not show in the compared
        // lines, because circuitLines leaves out the sweep's own line.
        r.endSweep(after.has_value());
        r.setReference(true, Reference(500));  // no sweep runs: dropped
        // If the late reading of 500 had been taken, the one after the sweep would differ here and
        // the averaged supply would move with it.
        QCOMPARE(r.reference(1, false), before);
        QCOMPARE(r.reference(1, true), after);
        QCOMPARE(r.supplyOf(1), supply);
        QCOMPARE(circuitLines(r.text("bjt", kDate)), lines);
    }

    // A sweep keeps the calibration it began with; one begun after a change has the new one,
    // and the header names the newest sweep's.
    void eachSweepKeepsItsCalibration() {
        analyser::MeasurementRecord r;
        r.setCalibration(calibration());
        r.beginSweep(1, "a", kDate.addSecs(-600));
        r.setReference(false, 230.0);
        // Taken away while sweep 1 still runs: its supply must stay 1.08 * 1023 / 230 = 4.8037 V,
        // and the header must go on showing 335 ohm even though no calibration is set any more.
        r.setCalibration(std::nullopt);
        r.endSweep(true);
        QCOMPARE(r.supplyOf(1), Reference(1.08 * 1023 / 230));
        QVERIFY(r.text("bjt", kDate).contains("# collector_resistor_ohm: 335\n"));
        r.beginSweep(2, "b", kDate.addSecs(-60));
        r.setReference(false, 230.0);
        r.endSweep(true);
        QCOMPARE(r.supplyOf(1), Reference(1.08 * 1023 / 230));
        // Sweep 2 has the same reading of 230 as sweep 1 but no calibration to turn it into volts,
        // so its supply is empty.
        QCOMPARE(r.supplyOf(2), Reference());
        // The resistors and the calibration are written once, from sweep 2, while the supply is
        // written per sweep. So "calibration: none" stands in the same header as a supply for
        // sweep 1 worked out from its reference.
        const QByteArray text = r.text("bjt", kDate);
        QVERIFY(text.contains("# collector_resistor_ohm: 330\n# base_resistor_ohm: 56000\n"));
        QVERIFY(text.contains("# calibration: none\n"));
        QVERIFY(
            text.contains("# supply: 1 reference_before=230.00 reference_after= "
                          "supply_v=4.8037 from=reference\n"));
        QVERIFY(
            text.contains("# supply: 2 reference_before=230.00 reference_after= "
                          "supply_v=5.000 from=nominal\n"));
    }

    // A new run of a sweep replaces that sweep's last run only; one still running is written
    // as abandoned with the points it has, and said to be running.
    void lastRunOfEachSweep() {
        analyser::MeasurementRecord r;
        r.beginSweep(1, "a");
        r.addPoint(point(0, 1, 5, 40, 0));
        r.addPoint(point(0, 2, 10, 40, 100));
        r.endSweep(true);
        r.beginSweep(2, "b");
        r.addPoint(point(0, 1, 0, 5, 0));
        r.endSweep(true);
        // Sweep 1 had two points; starting it again discards them at once, so one point is left
        // after the next addPoint, while sweep 2 keeps its own.
        r.beginSweep(1, "c");
        r.addPoint(point(0, 1, 5, 40, 0));
        QCOMPARE(r.points(1).size(), size_t(1));
        QCOMPARE(r.points(2).size(), size_t(1));
        const QByteArray text = r.text("bjt", kDate);
        QVERIFY(text.contains("# sweep: 1 \"Analisi 1\" abandoned c\n# running: 1\n"));
        QVERIFY(text.contains("# sweep: 2 \"Analisi 2\" complete b\n"));
        // The leading line end ties the match to the start of a row, here sweep 1 and step 0, so
        // the same digits inside a row are not counted.
        QCOMPARE(text.count("\n1,0,"), 1);
        QCOMPARE(text.count("\n2,0,"), 1);
        // Rows go by sweep number and not by time: sweep 1 comes first although its last run began
        // after sweep 2.
        QVERIFY(text.indexOf("\n1,0,") < text.indexOf("\n2,0,"));
        r.endSweep(false);
        QCOMPARE(r.state(1), analyser::MeasurementRecord::State::Abandoned);
        QVERIFY(!r.text("bjt", kDate).contains("running"));
    }

    // Under a locale whose decimal separator is a comma the file is the same, byte for byte.
    void sameBytesInAnItalianLocale() {
        analyser::MeasurementRecord r;
        r.setCalibration(calibration(334.7, 55123.4));
        r.beginSweep(1, "base_duty=40:20:180");
        r.setReference(false, 230.25);
        // Fifty points make the times pass a million, where a locale's digit grouping would show.
        // The largest, 61728350, fits in 32 bits.
        for (int n = 1; n <= 50; ++n) r.addPoint(point(3, n, 5 * n, 100, 1234567u * n));
        r.setReference(true, 230.5);
        r.endSweep(true);
        const QByteArray inC = r.text("bjt 1.0", kDate);
        // A default-constructed QLocale is a copy of the current default, kept so that it can be
        // put back below.
        const QLocale before;
        // setlocale returns null when the locale is not installed. The test then fails here,
        // rather than comparing two texts made under the same locale.
        QVERIFY2(std::setlocale(LC_ALL, "it_IT.UTF-8"), "it_IT.UTF-8 is not generated");
        // The C library and Qt each keep a locale of their own, and a number could be formatted
        // through either, so both are switched.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        const QByteArray inItalian = r.text("bjt 1.0", kDate);
        // Both are put back before the first comparison: a failing QCOMPARE returns from the
        // function at once and would leave the Italian locale to whatever runs next in the
        // process.
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(before);
        QCOMPARE(inItalian, inC);
        QVERIFY(inC.contains(",61728350,"));  // 1234567 * 50, no group separator
        QVERIFY(inC.contains("# collector_resistor_ohm: 334.7\n# base_resistor_ohm: 55123.4\n"));
        // The mean of 230.25 and 230.50 is 230.375, and 1.08 * 1023 / 230.375 = 4.7958 V.
        QVERIFY(inC.contains(" reference_before=230.25 reference_after=230.50 supply_v=4.7958 "));
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below; without it the program does not link.
QTEST_MAIN(TestMeasurementRecord)
#include "tst_measurement_record.moc"
