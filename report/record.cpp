#include "report/record.h"

#include <QList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "report/stated_conditions.h"

namespace bjtreport {
namespace {

constexpr char kFirstLine[] = "# BJT measurement record";

const char* const kHeader =
    "sweep,step,point,duty_vu,duty_vi,time_ms,vu_1,vu_2,vu_3,vu_4,vu_5,vce_1,vce_2,vce_3,vce_4,"
    "vce_5,vi_1,vi_2,vi_3,vi_4,vi_5,vbe_1,vbe_2,vbe_3,vbe_4,vbe_5";

class Reader {
public:
    explicit Reader(const QString& fileName) : fileName_(fileName) {}

    [[noreturn]] void fail(int line, int field, const QString& what) const {
        QString where = QStringLiteral("%1: line %2").arg(fileName_).arg(line);
        if (field > 0) where += QStringLiteral(", field %1").arg(field);
        throw ParseError((where + QStringLiteral(": ") + what).toStdString());
    }

    // A whole number of digits alone within [lo, hi].
    qint64 whole(const QByteArray& raw, int line, int field, qint64 lo, qint64 hi,
                 const char* what) const {
        qint64 v = 0;
        const char* end = raw.constData() + raw.size();
        const auto [ptr, ec] = std::from_chars(raw.constData(), end, v);
        const bool digits = !raw.isEmpty() && raw[0] != '-' && ptr == end && ec == std::errc();
        if (!digits || v < lo || v > hi) {
            fail(line, field,
                 QStringLiteral("\"%1\" is not a %2 from %3 to %4")
                     .arg(QString::fromUtf8(raw.left(20)), QString::fromLatin1(what))
                     .arg(lo)
                     .arg(hi));
        }
        return v;
    }

private:
    QString fileName_;
};

// "# sweep: N "NAME" STATE settings...": the number, the name and the state.
// A point's place in its sweep's grid, from 0 in the order measured.
int gridIndex(int step, int point) { return step * kPoints + point - 1; }
int gridPointsOf(int sweep) { return sweep == 1 ? kSteps * kPoints : kPoints; }

QString pointName(int sweep, int index) {
    if (sweep == 2) return QStringLiteral("point %1").arg(index + 1);
    return QStringLiteral("step %1 point %2").arg(index / kPoints).arg(index % kPoints + 1);
}

// The grid points a sweep lacks, as runs, among the first `upTo` of its grid.
std::vector<MissingPoints> missingRuns(const std::vector<int>& lineOf, int upTo) {
    std::vector<MissingPoints> runs;
    for (int k = 0; k < upTo; ++k) {
        if (lineOf[size_t(k)] != 0) continue;
        const MissingPoints at{k / kPoints, k % kPoints + 1, k / kPoints, k % kPoints + 1};
        if (!runs.empty() && lineOf[size_t(k - 1)] == 0) {
            runs.back().toStep = at.toStep;
            runs.back().toPoint = at.toPoint;
        } else {
            runs.push_back(at);
        }
    }
    return runs;
}

RecordSweep sweepLine(const QByteArray& value, const Reader& rd, int line) {
    const int open = value.indexOf('"'), close = value.indexOf('"', open + 1);
    if (open < 0 || close < 0)
        rd.fail(line, 0, QStringLiteral("a sweep line names its sweep in double quotes"));
    RecordSweep s;
    s.number = int(rd.whole(value.left(open).trimmed(), line, 0, 1, 2, "sweep number"));
    s.name = QString::fromUtf8(value.mid(open + 1, close - open - 1));
    const QByteArray state = value.mid(close + 1).trimmed().split(' ').value(0);
    if (state != "complete" && state != "abandoned")
        rd.fail(line, 0,
                QStringLiteral("the sweep's state is \"%1\", not complete or abandoned")
                    .arg(QString::fromUtf8(state.left(20))));
    s.state = QString::fromLatin1(state);
    return s;
}

// "# taken: N run=R started=DATE": the record run sweep N was taken in and when it started.
void takenLine(const QByteArray& value, const Reader& rd, int line, std::array<int, 2>& runOf,
               std::array<QString, 2>& startedOf) {
    const QList<QByteArray> f = value.simplified().split(' ');
    const size_t s = size_t(rd.whole(f.value(0), line, 0, 1, 2, "sweep number") - 1);
    for (const QByteArray& token : f.mid(1)) {
        if (token.startsWith("run="))
            runOf[s] = int(rd.whole(token.mid(4), line, 0, 1, 1 << 30, "record run"));
        else if (token.startsWith("started="))
            startedOf[s] = QString::fromUtf8(token.mid(8));
    }
}

// Sweeps of two record runs are most likely of two parts: the newer alone is used.
void keepTheNewerRun(Record& r) {
    if (r.sweeps.size() != 2) return;
    RecordSweep& a = r.sweeps[0];
    RecordSweep& b = r.sweeps[1];
    if (a.run == 0 || b.run == 0 || a.run == b.run) return;
    RecordSweep& older = a.run < b.run ? a : b;
    older.setAside = true;
    r.setAsideSweep = older.number;
    r.points.erase(std::remove_if(r.points.begin(), r.points.end(),
                                  [&](const RecordPoint& p) { return p.sweep == older.number; }),
                   r.points.end());
    r.lostReadings = 0;
    r.pointsWithLoss = 0;
    for (const RecordPoint& p : r.points) {
        r.lostReadings += p.lost;
        if (p.lost > 0) ++r.pointsWithLoss;
    }
}

// Each sweep's rows come in the order its grid was measured, each point once, and those of
// "Analisi 1" before those of "Analisi 2".
void placeInGrid(const RecordPoint& p, int line, const Reader& rd,
                 std::array<std::vector<int>, 2>& lineOf, std::array<int, 2>& lastIndex,
                 std::array<int, 2>& lastLine) {
    const size_t s = size_t(p.sweep - 1);
    const int index = gridIndex(p.step, p.point);
    if (p.sweep == 1 && lastLine[1] != 0)
        rd.fail(line, 0,
                QStringLiteral("a row of sweep 1 after one of sweep 2 on line %1; the rows of "
                               "sweep 1 come first")
                    .arg(lastLine[1]));
    if (const int before = lineOf[s][size_t(index)]; before != 0)
        rd.fail(line, 0,
                QStringLiteral("sweep %1 %2 again; line %3 has it already")
                    .arg(p.sweep)
                    .arg(pointName(p.sweep, index))
                    .arg(before));
    if (index < lastIndex[s])
        rd.fail(line, 0,
                QStringLiteral("sweep %1 %2 after %3 on line %4; a sweep's points come in the "
                               "order measured")
                    .arg(p.sweep)
                    .arg(pointName(p.sweep, index), pointName(p.sweep, lastIndex[s]))
                    .arg(lastLine[s]));
    lineOf[s][size_t(index)] = line;
    lastIndex[s] = index;
    lastLine[s] = line;
}

// A decimal number alone ("." as decimal point, whatever the locale) within [lo, hi].
double decimal(const QByteArray& raw, const Reader& rd, int line, double lo, double hi,
               const char* what) {
    bool ok = false;
    const double v = raw.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        rd.fail(line, 0,
                QStringLiteral("\"%1\" is not a %2 from %3 to %4")
                    .arg(QString::fromUtf8(raw.trimmed().left(20)), QString::fromLatin1(what))
                    .arg(lo)
                    .arg(hi));
    return v;
}

// The value of `key=` among a line's space-separated fields; empty where it has none.
QByteArray field(const QList<QByteArray>& fields, const QByteArray& key) {
    for (const QByteArray& f : fields)
        if (f.startsWith(key + '=')) return f.mid(key.size() + 1);
    return {};
}

// The bounds a header's circuit is believed within: beyond them a count would convert to
// nonsense (or to infinity at 0 ohm), so the record is refused rather than misread.
constexpr double kLeastSupplyV = 1.8, kMostSupplyV = 5.5;
constexpr double kLeastOhm = 1.0, kMostOhm = 1e8;

// "# supply: N reference_before=C reference_after=C supply_v=V from=reference|nominal": the
// supply sweep N ran at and whether it followed from the chip's reference.
void supplyLine(const QByteArray& value, const Reader& rd, int line,
                std::array<double, 2>& supplyOf, std::array<bool, 2>& fromReferenceOf) {
    const QList<QByteArray> f = value.simplified().split(' ');
    const size_t s = size_t(rd.whole(f.value(0), line, 0, 1, 2, "sweep number") - 1);
    const QByteArray volts = field(f, "supply_v");
    if (!volts.isEmpty())
        supplyOf[s] = decimal(volts, rd, line, kLeastSupplyV, kMostSupplyV, "supply in volts");
    fromReferenceOf[s] = field(f, "from") == "reference" && !volts.isEmpty();
}

void derive(RecordPoint& p, const sweep::Circuit& circuit) {
    p.lost = 0;
    for (size_t ch = 0; ch < 4; ++ch) {
        int sum = 0, n = 0;
        for (int c : p.count[ch]) {
            if (c < 0) {
                ++p.lost;
            } else {
                sum += c;
                ++n;
            }
        }
        p.volts[ch] = n > 0 ? circuit.volts(double(sum) / n) : std::nan("");
    }
    p.vceV = p.volts[RecordPoint::VCE];
    p.vbeV = p.volts[RecordPoint::VBE];
    p.icmA = circuit.collectormA(p.volts[RecordPoint::VU] - p.vceV);
    p.ibmA = circuit.basemA(p.volts[RecordPoint::VI] - p.vbeV);
}

void deriveAll(Record& r) {
    for (RecordPoint& p : r.points) derive(p, r.circuitOf(p.sweep));
}

}  // namespace

bool looksLikeRecord(const QByteArray& text) {
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    return body.startsWith(kFirstLine);
}

Record parseRecord(const QByteArray& text, const QString& fileName) {
    const Reader rd(fileName);
    QList<QByteArray> lines = (text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text).split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // The program ends every line: text after the last line end is a line the file was cut in.
    const bool cutInLastLine = !lines.last().trimmed().isEmpty();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.value(0) != kFirstLine)
        rd.fail(1, 0, QStringLiteral("a measurement record starts \"%1\"").arg(kFirstLine));
    if (!lines.value(1).startsWith("# format: "))
        rd.fail(2, 0, QStringLiteral("the second line of a record is \"# format: N\""));
    const QByteArray format = lines[1].mid(10).trimmed();
    if (format != QByteArray::number(kRecordFormat))
        rd.fail(2, 0,
                QStringLiteral("unknown record format \"%1\"; this reader knows format %2")
                    .arg(QString::fromUtf8(format.left(20)))
                    .arg(kRecordFormat));

    Record r;
    std::array<int, 2> sweepLineOf{};  // the "# sweep:" line of each, 0 where none
    std::array<int, 2> runOf{};
    std::array<QString, 2> startedOf;
    // The header's circuit; the nominal one where a line is missing (records made before).
    sweep::Circuit header;
    std::array<double, 2> supplyOf{header.supplyVolts, header.supplyVolts};
    std::array<bool, 2> fromReferenceOf{};
    int i = 2;
    for (; i < lines.size() && lines[i].startsWith('#'); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray key = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (key == "# collector_resistor_ohm")
            header.collectorOhms = decimal(value, rd, i + 1, kLeastOhm, kMostOhm, "resistance");
        else if (key == "# base_resistor_ohm")
            header.baseOhms = decimal(value, rd, i + 1, kLeastOhm, kMostOhm, "resistance");
        else if (key == "# calibration")
            r.calibrated = value.startsWith("reference_v=");
        else if (key == "# supply")
            supplyLine(value, rd, i + 1, supplyOf, fromReferenceOf);
        if (lines[i].left(colon).trimmed() == "# taken")
            takenLine(lines[i].mid(colon + 1), rd, i + 1, runOf, startedOf);
        if (lines[i].left(colon).trimmed() == "# sweep") {
            RecordSweep s = sweepLine(lines[i].mid(colon + 1).trimmed(), rd, i + 1);
            int& first = sweepLineOf[size_t(s.number - 1)];
            if (first != 0)
                rd.fail(i + 1, 0,
                        QStringLiteral("sweep %1 again; line %2 has it already")
                            .arg(s.number)
                            .arg(first));
            first = i + 1;
            s.gridPoints = gridPointsOf(s.number);
            r.sweeps.push_back(s);
        }
    }
    // The line of each grid point read so far, 0 where none, and each sweep's latest point.
    std::array<std::vector<int>, 2> lineOf{std::vector<int>(size_t(gridPointsOf(1))),
                                           std::vector<int>(size_t(gridPointsOf(2)))};
    std::array<int, 2> lastIndex{-1, -1}, lastLine{};
    if (i >= lines.size() || lines[i].trimmed() != kHeader)
        rd.fail(i + 1, 0,
                QStringLiteral("the header row \"sweep,step,point,...,vbe_5\" is missing"));
    for (++i; i < lines.size(); ++i) {
        const int line = i + 1;
        // A cut can leave a row that reads whole: "140" cut to "1", or a last count cut away
        // that reads as a reading without a reply.
        if (cutInLastLine && i == lines.size() - 1)
            rd.fail(line, 0,
                    QStringLiteral("the file ends inside this row, without its line end; the "
                                   "record was cut short here"));
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() != kRecordFields)
            rd.fail(line, 0,
                    (f.size() == 1 ? QStringLiteral("1 field")
                                   : QStringLiteral("%1 fields").arg(f.size())) +
                        QStringLiteral("; a record row has %1").arg(kRecordFields));
        RecordPoint p;
        p.sweep = int(rd.whole(f[0], line, 1, 1, 2, "sweep"));
        p.step = int(rd.whole(f[1], line, 2, 0, p.sweep == 1 ? kSteps - 1 : 0, "step"));
        p.point = int(rd.whole(f[2], line, 3, 1, kPoints, "point"));
        p.dutyVu = int(rd.whole(f[3], line, 4, 0, 255, "duty"));
        p.dutyVi = int(rd.whole(f[4], line, 5, 0, 255, "duty"));
        p.timeMs = rd.whole(f[5], line, 6, 0, std::numeric_limits<qint64>::max(), "time");
        for (int k = 0; k < 4 * kSamplesPerPoint; ++k) {
            const QByteArray& c = f[6 + k];
            p.count[size_t(k / kSamplesPerPoint)][size_t(k % kSamplesPerPoint)] =
                c.isEmpty() ? -1 : int(rd.whole(c, line, 7 + k, 0, kFullScaleCounts, "count"));
        }
        placeInGrid(p, line, rd, lineOf, lastIndex, lastLine);
        r.points.push_back(p);
    }
    for (RecordSweep& s : r.sweeps) {
        const size_t k = size_t(s.number - 1);
        s.points =
            int(std::count_if(lineOf[k].begin(), lineOf[k].end(), [](int l) { return l != 0; }));
        const int upTo = s.state == QLatin1String("complete") ? s.gridPoints : lastIndex[k];
        s.missing = missingRuns(lineOf[k], upTo);
        s.run = runOf[k];
        s.started = startedOf[k];
        s.circuit = header;
        s.circuit.supplyVolts = supplyOf[k];
        s.supplyFromReference = fromReferenceOf[k];
    }
    deriveAll(r);
    for (const RecordPoint& p : r.points) {
        r.lostReadings += p.lost;
        if (p.lost > 0) ++r.pointsWithLoss;
    }
    keepTheNewerRun(r);
    return r;
}

const sweep::Circuit& Record::circuitOf(int number) const {
    static const sweep::Circuit nominal;
    const RecordSweep* s = sweep(number);
    return s ? s->circuit : nominal;
}

void overrideCircuit(Record& r, const CircuitOverride& o) {
    if (!o.any()) return;
    for (RecordSweep& s : r.sweeps) {
        if (o.supplyVolts > 0) {
            s.circuit.supplyVolts = o.supplyVolts;
            s.supplyFromReference = false;
        }
        if (o.collectorOhms > 0) s.circuit.collectorOhms = o.collectorOhms;
        if (o.baseOhms > 0) s.circuit.baseOhms = o.baseOhms;
    }
    r.circuitOverridden = true;
    deriveAll(r);
}

ResultsTable recordTable(const Record& r) {
    ResultsTable t;
    for (auto& row : t.cell)
        for (size_t c = 0; c < size_t(2 * kSteps); ++c) row[c] = std::nan("");
    // The forward base current does not depend on VCE, so along a step's flat region VBE and
    // IB are one level, read five times at each point: their mean over the region resolves a
    // fraction of a count where one point's five readings leave a third of one (1 % of IB at
    // the lowest step).
    struct Level {
        double vbe = 0, ib = 0;
        int n = 0;
    };
    std::array<Level, kSteps> flat{};
    for (const RecordPoint& p : r.points) {
        if (p.sweep != 1 || !(p.vceV >= kFlatFromVce)) continue;
        if (!std::isfinite(p.vbeV) || !std::isfinite(p.ibmA)) continue;
        Level& l = flat[size_t(p.step)];
        l.vbe += p.vbeV;
        l.ib += p.ibmA;
        ++l.n;
    }
    for (const RecordPoint& p : r.points) {
        if (p.sweep != 1) continue;
        const size_t column = size_t(sweep::voltageColumn(p.step));
        const size_t row = size_t(sweep::pointRow(p.point - 1));
        t.cell[row][column] = p.vceV;
        t.cell[row][column + 1] = p.icmA;
        if (p.point == kPoints) {
            const Level& l = flat[size_t(p.step)];
            // A step saturated at its last point has no flat region: that point, as before.
            const bool active = p.vceV >= kFlatFromVce && l.n > 0;
            t.cell[0][column] = active ? l.vbe / l.n : p.vbeV;
            t.cell[0][column + 1] = active ? l.ib / l.n : p.ibmA;
        }
    }
    return t;
}

}  // namespace bjtreport
