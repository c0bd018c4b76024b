/*
 * Builds a SPICE netlist around one transistor card, has ngspice solve it and turns the table it
 * writes back into numbers. The three solvers differ in the source and resistor lines they put
 * around Q1 and in the alter lines that set each point; operatingPoints does the run itself and
 * returns one row per point, in the order asked. A failure sets the caller's error text and comes
 * back as an empty vector, while a success leaves that text untouched.
 */
#include "tests/support/ngspice_circuit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace ngspice {

namespace {

// Runs one operating point per entry of `alters` (the lines that set that point's sources) in
// the circuit of `elements` plus the card's transistor Q1 (collector nc, base nb, emitter
// ground), and returns the values of `vectors` at each point.
std::vector<std::vector<double>> operatingPoints(const QString& card, double celsius,
                                                 const QString& elements, const QStringList& alters,
                                                 const QStringList& vectors, QString* error) {
    if (program().isEmpty()) {
        *error = "ngspice is missing: tools/install_deps.sh installs it";
        return {};
    }
    // Deleted with its contents when this function returns, so the results have to be read into
    // memory before then.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = "no temporary folder";
        return {};
    }
    const QString out = dir.filePath("op.txt");
    QString n = QStringLiteral("* the bench's test circuit\n") + card + "\n";
    // The tolerances are far tighter than SPICE's defaults (RELTOL 1e-3, ABSTOL 1e-12, VNTOL
    // 1e-6), which matters for small base currents.
    n += QStringLiteral(".options TEMP=%1 TNOM=25 RELTOL=1e-8 ABSTOL=1e-16 VNTOL=1e-10\n")
             .arg(celsius);
    // Without appendwrite each wrdata would replace the file, and only the last point would be
    // left for the row count below.
    n += elements + "Q1 nc nb 0 " + modelName(card) + "\n.control\nset appendwrite\n";
    // Each entry must end in a newline, since "op" is joined straight onto it.
    for (const QString& a : alters) n += a + "op\nwrdata " + out + " " + vectors.join(' ') + "\n";
    n += "quit\n.endc\n.end\n";
    QFile cir(dir.filePath("circuit.cir"));
    if (!cir.open(QIODevice::WriteOnly) || cir.write(n.toUtf8()) < 0) {
        *error = "cannot write " + cir.fileName();
        return {};
    }
    // Flushes the buffered netlist to the file before ngspice opens it.
    cir.close();
    QProcess ng;
    ng.setWorkingDirectory(dir.path());
    ng.start(program(), {"-b", cir.fileName()});
    // The two minutes cover the whole batch of points; a program that could not start fails here
    // as well.
    if (!ng.waitForFinished(120000) || ng.exitStatus() != QProcess::NormalExit ||
        ng.exitCode() != 0) {
        *error = "ngspice failed: " + QString::fromLocal8Bit(ng.readAllStandardError());
        return {};
    }
    QFile f(out);
    // An empty list of points also ends here with an error: no wrdata ran, so there is no file.
    if (!f.open(QIODevice::ReadOnly)) {
        *error =
            "ngspice wrote no " + out + ": " + QString::fromLocal8Bit(ng.readAllStandardOutput());
        return {};
    }
    // Trimming drops the last newline, which would otherwise count as one more, empty row.
    const QList<QByteArray> rows = f.readAll().trimmed().split('\n');
    if (rows.size() != alters.size()) {
        *error = QString("ngspice wrote %1 points of %2").arg(rows.size()).arg(alters.size());
        return {};
    }
    std::vector<std::vector<double>> values;
    for (const QByteArray& row : rows) {
        // wrdata writes each vector beside its own scale: index, value, index, value...
        const QList<QByteArray> cols = row.simplified().split(' ');
        if (cols.size() != 2 * vectors.size()) {
            *error = "ngspice wrote the row " + QString::fromUtf8(row);
            return {};
        }
        std::vector<double> v;
        // Skips the scale columns: with two vectors the values are in columns 1 and 3.
        for (int k = 0; k < vectors.size(); ++k) v.push_back(cols[2 * k + 1].toDouble());
        values.push_back(v);
    }
    return values;
}

// Fifteen significant digits; Qt's default of six would round the drives and resistors put in the
// netlist.
QString number(double x) { return QString::number(x, 'g', 15); }

// `baseOhms`: the resistor a voltage drive feeds the base through.
std::vector<Bias> solveAtCollector(const QString& card, double celsius, double vce,
                                   const QString& base, const std::vector<double>& drive,
                                   double baseOhms, QString* error) {
    // The first word of `base` names the source to alter, and its first letter tells a current
    // drive from a voltage drive: "IB 0 nb DC 0" gives "alter IB dc = 1e-05" for 10 uA.
    const bool current = base.startsWith('I');
    QStringList alters;
    for (double d : drive)
        alters << "alter " + base.section(' ', 0, 0) + " dc = " + number(d) + "\n";
    const auto rows =
        operatingPoints(card, celsius, "VC nc 0 DC " + number(vce) + "\n" + base + "\n", alters,
                        {"v(nb)", "i(VC)"}, error);
    std::vector<Bias> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The emitter is at ground, so the base node's voltage is VBE. A voltage drive's base
        // current follows from it: 2 V through 56 kohm with VBE at 0.65 V gives 1.35 / 56000,
        // about 24.1 uA.
        const double vbe = rows[i][0];
        // The source takes the collector current in at its + terminal: ngspice counts it
        // negative.
        out.push_back({current ? drive[i] : (drive[i] - vbe) / baseOhms, -rows[i][1], vbe});
    }
    return out;
}

}  // namespace

// CMake leaves a value ending in NOTFOUND when its search fails; that becomes the empty string
// operatingPoints tests for.
QString program() { return QStringLiteral(NGSPICE).endsWith("NOTFOUND") ? QString() : NGSPICE; }

QString modelName(const QString& card) {
    for (const QString& line : card.split('\n')) {
        const QString t = line.trimmed();
        // Cutting at the parenthesis also handles a card written "NAME(" with no type between; a
        // card with no such line gives an empty name.
        if (t.startsWith(QLatin1String(".model"), Qt::CaseInsensitive))
            return t.section(' ', 1, 1, QString::SectionSkipEmpty).section('(', 0, 0);
    }
    return {};
}

double level(int duty, const sweep::Circuit& circuit) { return circuit.dutyVolts(duty); }

std::vector<CircuitPoint> solveTestCircuit(const QString& card, double celsius,
                                           const std::vector<Drive>& at, QString* error,
                                           const sweep::Circuit& circuit) {
    QStringList alters;
    for (const Drive& d : at)
        alters << "alter VU dc = " + number(d.vu) + "\nalter VI dc = " + number(d.vi) + "\n";
    const auto rows =
        operatingPoints(card, celsius,
                        "VU nu 0 DC 0\nVI ni 0 DC 0\nRC nu nc " + number(circuit.collectorOhms) +
                            "\nRB ni nb " + number(circuit.baseOhms) + "\n",
                        alters, {"v(nc)", "v(nb)"}, error);
    std::vector<CircuitPoint> out;
    // Passes on the resistor the netlist used, so that ic() does not fall back on the nominal one.
    for (const auto& r : rows) out.push_back({r[0], r[1], circuit.collectorOhms});
    return out;
}

std::vector<Bias> solveAtBaseCurrent(const QString& card, double celsius, double vce,
                                     const std::vector<double>& ib, QString* error) {
    // SPICE drives a source's current through it from the first node to the second, so "0 nb"
    // makes a positive value flow into the base. The 0 ohm is never divided by, as this is a
    // current drive.
    return solveAtCollector(card, celsius, vce, "IB 0 nb DC 0", ib, 0, error);
}

std::vector<Bias> solveAtBaseDrive(const QString& card, double celsius, double vce,
                                   const std::vector<double>& vi, QString* error,
                                   const sweep::Circuit& circuit) {
    // Two netlist lines in one string; only the leading VI is altered from point to point.
    return solveAtCollector(card, celsius, vce,
                            "VI ni 0 DC 0\nRB ni nb " + number(circuit.baseOhms), vi,
                            circuit.baseOhms, error);
}

}  // namespace ngspice
