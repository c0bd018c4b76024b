// The transistor's parameters from the command line: the model card parser, and
// bjt-board-sim --model serving the circuit with that transistor.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>

#include "device/spice_parameters.h"
#include "sim/circuit_model.h"
#include "sim/circuit_options.h"
#include "sim/model_card.h"
#include "tests/sim/pty_client.h"
#include "tests/support/wire.h"

namespace {

// lstat looks at the link itself and not at what it points to, so a symlink whose terminal has
// already gone still counts as existing.
bool exists(const QString& path) {
    struct stat st;
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

}  // namespace

// QTest calls a slot once for each row of its _data twin. The first tests call the parsers in this
// process. The boardSim tests start the executable as a child, talk to it through a link in a
// temporary folder, and compare what it reports with a CircuitModel built here from the same
// parameters.
class TestModelCard : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a card and the five values expected from it. A parameter the card leaves out
    // is expected at the value of a default-built TransistorParams, so these rows stay right when
    // a default changes.
    void parses_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<double>("is");
        QTest::addColumn<double>("bf");
        QTest::addColumn<double>("nf");
        QTest::addColumn<double>("vaf");
        QTest::addColumn<double>("vt");
        const device::TransistorParams d;
        QTest::newRow("the four") << "IS=5e-15 BF=150 NF=1.03 VAF=40" << 5e-15 << 150.0 << 1.03
                                  << 40.0 << d.vt;
        QTest::newRow("lower case, commas")
            << "is=2e-14,bf=420, vaf=120" << 2e-14 << 420.0 << d.nf << 120.0 << d.vt;
        // The suffix multiplies and a unit letter is dropped: 18f is 18e-15, 0.3k is 300 and 60V
        // is 60.
        QTest::newRow("scale suffixes")
            << "IS=18f BF=0.3k VAF=60V" << 18e-15 << 300.0 << d.nf << 60.0 << d.vt;
        // 0.0001meg is 0.0001 times 1e6, which is 100. If the m were taken for milli the value
        // would be 1e-7.
        QTest::newRow("meg is not milli")
            << "VAF=0.0001meg" << d.is << d.bf << d.nf << 100.0 << d.vt;
        QTest::newRow("one only, the rest default")
            << "BF=700" << d.is << 700.0 << d.nf << d.vaf << d.vt;
        // TNOM is in Celsius and sets the thermal voltage: 25 C is 298.15 K, and kT/q there is
        // 0.0256926 V.
        QTest::newRow("a whole .model line")
            << ".model Q1 NPN(IS=1.2e-14 BF=250 NF=1.01 VAF=80 TNOM=25)" << 1.2e-14 << 250.0 << 1.01
            << 80.0 << 0.0256926;
        QTest::newRow("TNOM 27") << "TNOM=27" << d.is << d.bf << d.nf << d.vaf << 0.0258649;
        // Zero is accepted for VAF and kept as zero, although 0.2 is refused in rejects_data: zero
        // switches the Early effect off, so it stands outside the normal range.
        QTest::newRow("no Early effect") << "VAF=0" << d.is << d.bf << d.nf << 0.0 << d.vt;
    }
    void parses() {
        QFETCH(QString, card);
        QFETCH(double, is);
        QFETCH(double, bf);
        QFETCH(double, nf);
        QFETCH(double, vaf);
        QFETCH(double, vt);
        device::TransistorParams p;
        std::string why;
        QVERIFY2(bjtsim::parseModelCard(card.toStdString(), &p, &why), why.c_str());
        QCOMPARE(p.is, is);
        QCOMPARE(p.bf, bf);
        QCOMPARE(p.nf, nf);
        QCOMPARE(p.vaf, vaf);
        // The expected thermal voltages are written with seven decimals, so this check allows 1
        // uV, where QCOMPARE on doubles asks for about twelve equal digits.
        QVERIFY2(std::abs(p.vt - vt) < 1e-6, qPrintable(QString::number(p.vt, 'g', 8)));
        // No row names BR or IKF, so both must come out of the parser at their defaults.
        const device::TransistorParams d;
        QCOMPARE(p.br, d.br);
        QCOMPARE(p.ikf, d.ikf);
    }

    // A whole card as pasted from a maker's file: the DC set is read, the rest ignored.
    void fullCard_data() {
        // Each expected parameter becomes a row of its own with the same card, so a failure names
        // the parameter that was misread.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        // The card has a comment line before .model and + continuation lines. It also holds names
        // that no row checks, such as RBM and the capacitances. The value of mfg is text and the
        // card must still be accepted, whereas CJE=lots in rejects_data is refused.
        const QString card =
            "* a comment line\n"
            ".model BC547B NPN(IS=2.39E-14 NF=1.008 ISE=3.545E-15 NE=1.541 BF=294.3\n"
            "+ IKF=0.1357 VAF=63.2 NR=1.004 ISC=6.272E-14 NC=1.243 BR=7.946 IKR=0.1144\n"
            "+ VAR=25.9 RB=1 IRB=1.00E-06 RBM=1 RE=0.4683 RC=0.85 XTB=0.5 EG=1.12 XTI=3.5\n"
            "+ CJE=1.358E-11 VJE=0.65 MJE=0.3279 TF=4.391E-10 XTF=120 VTF=2.643 ITF=0.7495\n"
            "+ PTF=0 CJC=3.728E-12 VJC=0.3997 MJC=0.2955 XCJC=0.6193 TR=1.00E-32 CJS=0\n"
            "+ VJS=0.75 MJS=0.333 FC=0.9579 KF=0 AF=1 Vceo=45 Icrating=100m mfg=NXP TNOM=27)";
        const struct {
            const char* name;
            double value;
        } expected[] = {{"is", 2.39e-14},   {"nf", 1.008},   {"ise", 3.545e-15}, {"ne", 1.541},
                        {"bf", 294.3},      {"ikf", 0.1357}, {"vaf", 63.2},      {"nr", 1.004},
                        {"isc", 6.272e-14}, {"nc", 1.243},   {"br", 7.946},      {"ikr", 0.1144},
                        {"var", 25.9},      {"rb", 1.0},     {"re", 0.4683},     {"rc", 0.85},
                        {"xtb", 0.5},       {"eg", 1.12},    {"xti", 3.5},       {"tnom", 27.0}};
        for (const auto& e : expected) QTest::newRow(e.name) << card << e.name << e.value;
        // Blanks may stand on either side of the equals sign, so a card can't simply be split at
        // its spaces.
        QTest::newRow("spaced =") << "IS = 3f  BF =200"
                                  << "is" << 3e-15;
        // Names in mixed case, and ignored ones such as Cjc and Tf standing between those that are
        // read. Ne comes after two values with a scale suffix and must still be found.
        QTest::newRow("no line breaks")
            << ".model Q NPN(Is=6.734f Ise=6.734f Ne=1.259 Cjc=3.638p Tf=301.2p Rb=10)"
            << "ne" << 1.259;
    }
    void fullCard() {
        QFETCH(QString, card);
        QFETCH(QString, name);
        QFETCH(double, value);
        device::TransistorParams p;
        std::string why;
        QVERIFY2(bjtsim::parseModelCard(card.toStdString(), &p, &why), why.c_str());
        // The keys are the names used by the rows. A row whose name is not in this map makes at()
        // throw, so a new parameter needs an entry here as well.
        const std::map<QString, double> got = {
            {"is", p.is},   {"bf", p.bf},   {"br", p.br},   {"nf", p.nf},   {"nr", p.nr},
            {"vaf", p.vaf}, {"var", p.var}, {"ikf", p.ikf}, {"ikr", p.ikr}, {"ise", p.ise},
            {"ne", p.ne},   {"isc", p.isc}, {"nc", p.nc},   {"rb", p.rb},   {"re", p.re},
            {"rc", p.rc},   {"xtb", p.xtb}, {"xti", p.xti}, {"eg", p.eg},   {"tnom", p.tnomC}};
        QCOMPARE(got.at(name), value);
    }

    // The circuit's other options, shared by bjt-board-sim and bjt-hil.
    void circuitOptions_data() {
        // The last four columns are the state expected after the call. The rows with an error
        // expect 0, 0, 25 and 1, the values CircuitParams starts with, because a refused option
        // must leave them alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");  // empty: taken
        QTest::addColumn<double>("rth");
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("ambient");
        QTest::addColumn<int>("noise");  // 0 none, 1 input, 2 output
        QTest::newRow("thermal") << "--thermal"
                                 << "200,3"
                                 << "" << 200.0 << 3.0 << 25.0 << 1;
        QTest::newRow("ambient") << "--ambient"
                                 << "40.5"
                                 << "" << 0.0 << 0.0 << 40.5 << 1;
        QTest::newRow("noise at the input") << "--adc-noise"
                                            << "input"
                                            << "" << 0.0 << 0.0 << 25.0 << 1;
        QTest::newRow("noise at the output") << "--adc-noise"
                                             << "output"
                                             << "" << 0.0 << 0.0 << 25.0 << 2;
        QTest::newRow("no noise") << "--adc-noise"
                                  << "none"
                                  << "" << 0.0 << 0.0 << 25.0 << 0;
        QTest::newRow("thermal without tau") << "--thermal"
                                             << "200"
                                             << "bad --thermal" << 0.0 << 0.0 << 25.0 << 1;
        // A time constant of zero is refused even though the thermal resistance before it is good,
        // and that resistance must not be stored either.
        QTest::newRow("thermal tau 0") << "--thermal"
                                       << "200,0"
                                       << "bad --thermal" << 0.0 << 0.0 << 25.0 << 1;
        // Someone writing 3.5 with a decimal comma produces three fields. The option must be
        // refused and not read as 200 and 3 with the rest dropped.
        QTest::newRow("thermal decimal comma") << "--thermal"
                                               << "200,3,5"
                                               << "bad --thermal" << 0.0 << 0.0 << 25.0 << 1;
        QTest::newRow("ambient too hot") << "--ambient"
                                         << "300"
                                         << "bad --ambient" << 0.0 << 0.0 << 25.0 << 1;
        QTest::newRow("noise elsewhere") << "--adc-noise"
                                         << "middle"
                                         << "bad --adc-noise" << 0.0 << 0.0 << 25.0 << 1;
    }
    void circuitOptions() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(double, rth);
        QFETCH(double, tau);
        QFETCH(double, ambient);
        QFETCH(int, noise);
        bjtsim::CircuitParams p;
        std::string why;
        // There are three outcomes: Taken, Bad with a reason in why, and NotMine for a name that
        // this parser doesn't handle.
        const bjtsim::OptionResult r =
            bjtsim::parseCircuitOption(name.toStdString(), value.toStdString(), &p, &why);
        QCOMPARE(r, error.isEmpty() ? bjtsim::OptionResult::Taken : bjtsim::OptionResult::Bad);
        // An empty error is a prefix of any string, so for rows that are taken the result compared
        // above is what decides.
        QVERIFY2(QString::fromStdString(why).startsWith(error), why.c_str());
        QCOMPARE(p.thermalRth, rth);
        QCOMPARE(p.thermalTau, tau);
        QCOMPARE(p.ambientC, ambient);
        // Folds two fields into the column's one number. With noise off the result is 0 whatever
        // noiseAt holds.
        QCOMPARE(p.noise ? (p.noiseAt == bjtsim::AdcNoise::Input ? 1 : 2) : 0, noise);
        // --link is an option of the program and not of the circuit. It must come back as NotMine
        // and not as Bad, so that a caller can tell a foreign option from a wrong value.
        QCOMPARE(bjtsim::parseCircuitOption("--link", "x", &p, &why),
                 bjtsim::OptionResult::NotMine);
    }

    // A bad card names what is wrong and changes nothing.
    void rejects_data() {
        // The second column is a part of the message and not the whole of it, so the wording
        // around it may change without breaking a row.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << ""
                               << "no parameters";
        QTest::newRow("not NAME=VALUE") << "BF 300"
                                        << "'BF' is not NAME=VALUE";
        QTest::newRow("unknown name") << "BETA=300"
                                      << "unknown parameter BETA";
        QTest::newRow("not a number") << "BF=lots"
                                      << "BF='lots' is not a number";
        QTest::newRow("trailing junk") << "BF=300x2"
                                       << "not a number";
        QTest::newRow("no value") << "IS="
                                  << "not a number";
        QTest::newRow("negative IS") << "IS=-1e-14"
                                     << "IS=-1e-14 is out of range";
        QTest::newRow("zero BF") << "BF=0"
                                 << "BF=0 is out of range";
        QTest::newRow("NF too small") << "NF=0.1"
                                      << "NF=0.1 is out of range";
        QTest::newRow("VAF below 1 V") << "VAF=0.2"
                                       << "VAF=0.2 is out of range";
        // Only the parameter's name is asked for here; the row leaves open which reason the
        // message gives for refusing infinity.
        QTest::newRow("not finite") << "VAF=inf"
                                    << "VAF";
        // Both values are good on their own. The repetition is the error, and neither value may
        // win silently.
        QTest::newRow("twice") << "BF=300 BF=200"
                               << "BF is given twice";
        QTest::newRow("a PNP") << ".model Q2 PNP(BF=100)"
                               << "not an NPN";
        QTest::newRow(".model without parentheses") << ".model Q1 NPN BF=100"
                                                    << "parentheses";
        // CJE has no effect on the result, but a value that can't be read still fails the whole
        // card, including the good BF before it.
        QTest::newRow("an ignored name still wants a number") << "BF=100 CJE=lots"
                                                              << "CJE='lots' is not a number";
        QTest::newRow("ISE too large") << "ISE=1u"
                                       << "ISE=1u is out of range";
        QTest::newRow("negative RB") << "RB=-5"
                                     << "RB=-5 is out of range";
        QTest::newRow("NE below 0.5") << "NE=0.2"
                                      << "NE=0.2 is out of range";
        QTest::newRow("a name no card has") << "IS=1f BETAF=3"
                                            << "unknown parameter BETAF";
        // Pins the full list of names, in order, that the message offers after an unknown one. A
        // parameter added to the parser's list has to be added here too.
        QTest::newRow("the known names, listed")
            << "BETA=3"
            << "(known: IS BF NF VAF IKF ISE NE BR NR VAR IKR ISC NC RB RE RC XTB XTI EG TNOM, "
               "and a card's capacitances and others, ignored)";
    }
    void rejects() {
        QFETCH(QString, card);
        QFETCH(QString, why);
        device::TransistorParams p;
        // 123 is a marker. In "BF=300 BF=200" and "BF=100 CJE=lots" a good BF comes before the
        // error, so a parser that stored values as it went would overwrite it.
        p.bf = 123;
        std::string error;
        QVERIFY(!bjtsim::parseModelCard(card.toStdString(), &p, &error));
        QVERIFY2(QString::fromStdString(error).contains(why), error.c_str());
        QCOMPARE(p.bf, 123.0);
        // The same check for IS: in "IS=1f BETAF=3" the first value is good and must not have been
        // stored.
        QCOMPARE(p.is, device::TransistorParams{}.is);
    }

    // The `.model` line the report writes reads back as the card it was written from, every
    // parameter at the digits it printed, wherever its range puts it.
    void writtenLineReadsBack_data() {
        // The number is a position within each parameter's range, so one row moves all the
        // parameters together.
        QTest::addColumn<double>("where");  // 0: each range's low end, 1: its high end
        QTest::newRow("low ends") << 0.0;
        QTest::newRow("a third up") << 1.0 / 3;
        QTest::newRow("high ends") << 1.0;
    }
    void writtenLineReadsBack() {
        QFETCH(double, where);
        std::vector<device::CardValue> values;
        for (const device::SpiceParameter& p : device::spiceParameters()) {
            // TNOM is passed to modelLine as an argument of its own, 31 below, and is checked at
            // the end through tnomC and the thermal voltage.
            if (qstrcmp(p.name, "TNOM") == 0) continue;
            // Ranges over decades are crossed on a log scale.
            const double v = p.low > 0 && p.high / p.low > 100
                                 ? p.low * std::pow(p.high / p.low, where)
                                 : p.low + (p.high - p.low) * where;
            // The address of the table entry is kept and used after the loop, so the entries must
            // outlive the loop.
            values.emplace_back(&p, v);
        }
        const std::string line = device::modelLine("QROUND", values, 31);
        device::TransistorParams card;
        std::string error;
        QVERIFY2(bjtsim::parseModelCard(line, &card, &error), (line + ": " + error).c_str());
        // Compares the values as printed and not as doubles: the line carries only the printed
        // digits, so the value read back may differ from the original beyond them. The member
        // pointer in field picks the matching member of card.
        for (const device::CardValue& v : values)
            QVERIFY2(device::printedValue(*v.first, card.*(v.first->field)) ==
                         device::printedValue(*v.first, v.second),
                     (line + ": " + v.first->name).c_str());
        QCOMPARE(card.tnomC, 31.0);
        QCOMPARE(card.vt, device::thermalVoltage(31));
    }

    // The executable serves the circuit with the transistor it was given: the settled
    // readings are the model's, and not the default transistor's.
    void boardSimServesTheGivenTransistor() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        const QString card = "IS=4e-15 BF=650 NF=1.04 VAF=35";
        QProcess sim;
        // Noise is off so that the counts can be compared exactly, and the clock runs at 20 times
        // real time so that the filters settle within a short wait.
        sim.start(BJT_BOARD_SIM,
                  {"--link", link, "--no-noise", "--quiet", "--time-scale", "20", "--model", card});
        QVERIFY(sim.waitForStarted());
        // The child needs time to create its terminal after it has started, and the client can't
        // connect before the link exists.
        QTRY_VERIFY_WITH_TIMEOUT(exists(link), 5000);
        int vce = -1, vbe = -1;
        {
            PtyClient client(link.toStdString());
            // The third byte is the duty: 0xc8 is 200. The length is given explicitly because the
            // frame is binary, and K is the board's acknowledgement.
            QCOMPARE(client.exchange(QByteArray("U3\xc8", 3), 1), QByteArray("K"));
            QCOMPARE(client.exchange(QByteArray("U5<", 3), 1), QByteArray("K"));  // duty 60
            QTest::qWait(200);  // 4 s of circuit time: both filters settled
            vce = wire::wholeCountOf(client.exchange("A1", 2));
            vbe = wire::wholeCountOf(client.exchange("A3", 2));
        }
        // The client has been closed by the end of the block above. terminate() sends SIGTERM on
        // Unix, and the simulator must answer it with an orderly exit and code 0.
        sim.terminate();
        QVERIFY(sim.waitForFinished());
        QCOMPARE(sim.exitCode(), 0);

        // The same card goes through the same parser here, so the expected counts come from the
        // model itself and no number has to be kept up by hand.
        bjtsim::CircuitParams given, standard;
        given.noise = standard.noise = false;
        std::string why;
        QVERIFY(bjtsim::parseModelCard(card.toStdString(), &given.transistor, &why));
        const bjtsim::CircuitModel model(given), defaults(standard);
        // 200 and 60 are the duties sent above. This is the steady solution, which the board's
        // readings equal only once its filters have settled.
        const bjtsim::OperatingPoint op = model.operatingPoint(200, 60);
        const bjtsim::OperatingPoint other = defaults.operatingPoint(200, 60);
        QCOMPARE(vce, int(model.countOf(op.vce)));
        QCOMPARE(vbe, int(model.countOf(op.vbe)));
        // The two transistors read apart by far more than a count.
        QVERIFY(std::abs(int(defaults.countOf(other.vce)) - vce) > 20);
    }

    // --thermal heats the junction on the board's clock: at 10 times real time, 3 s of wall
    // time is ten thermal time constants, and VBE has fallen to the hot steady state's.
    void boardSimHeatsOnItsClock() {
        QTemporaryDir dir;
        const QString link = dir.filePath("tty");
        QProcess sim;
        // A thermal resistance of 1000 with a time constant of 3 s. The values set in hot below
        // must match these arguments.
        sim.start(BJT_BOARD_SIM, {"--link", link, "--no-noise", "--quiet", "--time-scale", "10",
                                  "--thermal", "1000,3", "--model", "XTB=1.5"});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(exists(link), 5000);
        int early = -1, late = -1;
        {
            PtyClient client(link.toStdString());
            QCOMPARE(client.exchange(QByteArray("U3\xff", 3), 1), QByteArray("K"));
            QCOMPARE(client.exchange(QByteArray("U5d", 3), 1), QByteArray("K"));  // duty 100
            // The early reading has to fall well inside the heating: 1 s against a time constant
            // of 3 s gives 1 - exp(-1/3), about 0.28 of the way. A much longer wait here would
            // shrink the difference checked at the end.
            QTest::qWait(100);  // 1 s of circuit time: filters settled, a fourth of the heating
            early = wire::wholeCountOf(client.exchange("A3", 2));
            QTest::qWait(3000);
            late = wire::wholeCountOf(client.exchange("A3", 2));
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished());
        bjtsim::CircuitParams hot;
        hot.noise = false;
        hot.transistor.xtb = 1.5;
        hot.thermalRth = 1000;
        hot.thermalTau = 3;
        const bjtsim::CircuitModel model(hot);
        // The operating point with the thermal resistance set, at full collector drive (255) and
        // base duty 100, is the hot end state that the late reading must have reached.
        const int steady = model.countOf(model.operatingPoint(255, 100).vbe);
        QVERIFY2(std::abs(late - steady) <= 1, qPrintable(QString("%1 %2").arg(late).arg(steady)));
        // VBE falls as the junction warms, so the early count must be at least 3 above the late
        // one. Without this check, a board that jumped straight to the hot state would pass.
        QVERIFY2(early > late + 2, qPrintable(QString("%1 %2").arg(early).arg(late)));
    }

    // The expected text is the start of the message, and the parser's reason follows the option's
    // name. In the second row the good IS doesn't save the card.
    void boardSimRejectsABadModel_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("why");
        QTest::newRow("out of range") << "BF=300 NF=7"
                                      << "bad --model: NF=7 is out of range";
        QTest::newRow("unknown") << "IS=1e-14 XTX=3"
                                 << "bad --model: unknown parameter XTX";
    }
    void boardSimRejectsABadModel() {
        QFETCH(QString, card);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QProcess sim;
        sim.start(BJT_BOARD_SIM, {"--link", dir.filePath("tty"), "--model", card});
        // The program must end by itself. If it began to serve the circuit instead, this wait
        // would time out and fail.
        QVERIFY(sim.waitForFinished());
        QCOMPARE(sim.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(err.startsWith("bjt-board-sim: " + why), qPrintable(err));
        QVERIFY(err.contains("usage:"));
        // A refused model must leave no link behind that a client could take for a running board.
        QVERIFY(!exists(dir.filePath("tty")));
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestModelCard)
#include "tst_model_card.moc"
