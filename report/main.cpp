// bjt-report: the figures, plots and SPICE model of a saved output-characteristics sweep, from
// the results text or from a measurement record (told apart by the first line).
//   bjt-report [--json] [--plot FILE] [--csv FILE] [--name NAME] RESULTS [RESULTS2]
//   bjt-report --match FOLDER [--group N] [--dvbe MV] [--dhfe PCT] [--ic MA] [--vce V] [--json]
//              [--csv FILE] [--sheet FILE]          a series of parts grouped into matched sets
// FILE "-" is standard output, which then carries that alone. Exit status 0 on success, 2 for
// a bad command line or a file that is not a results table, 1 for an output that cannot be
// written.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "matching/records/match_run.h"
#include "report/analysis.h"
#include "report/input_file.h"
#include "report/output_file.h"
#include "report/plot_files.h"
#include "report/plots.h"
#include "report/report_document.h"
#include "report/report_text.h"
#include "report/results_table.h"
#include "report/sweep_file.h"

namespace {

int fail(int status, const QString& message) {
    std::fprintf(stderr, "bjt-report: %s\n", message.toLocal8Bit().constData());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Plots draw text, which needs a font database and so a GUI application; the offscreen
    // platform gives one without a display. Without plots the start stays light.
    bool plotting = false, matching = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--plot", 6) == 0 || qstrncmp(argv[i], "-plot", 5) == 0 ||
            qstrncmp(argv[i], "--sheet", 7) == 0)
            plotting = true;
        if (qstrcmp(argv[i], "--match") == 0) matching = true;
    }
    if (plotting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (plotting) {
        // The platform's start-up notes (a missing runtime folder and the like) are not the
        // user's business: stderr carries our own one-line messages only.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        application = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("bjt-report"));
    if (matching) {
        QStringList arguments = app.arguments().mid(1);
        arguments.removeOne(QStringLiteral("--match"));
        return matching::runMatch(arguments);
    }

    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral(
        "Figures, plots and a SPICE model from a saved output-characteristics sweep; "
        "two files are compared."));
    cl.addHelpOption();
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object."));
    const QCommandLineOption plot(
        QStringLiteral("plot"),
        QStringLiteral("Write the plots to FILE (.svg, .png or .pdf; - writes SVG to standard "
                       "output)."),
        QStringLiteral("FILE"));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral("Write one row per point to FILE (- for standard output)."),
        QStringLiteral("FILE"));
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Name of the .model (each file's name unless "
                                                 "given; compared, NAME and NAME_2)."),
                                  QStringLiteral("NAME"));
    // Read apart, before this parser (see matching/records/match_run.h); listed for --help.
    const QCommandLineOption match(
        QStringLiteral("match"),
        QStringLiteral("Group the parts and records in FOLDER into matched sets, with --group N "
                       "(2), --dvbe MV (2), --dhfe PCT (5), --ic MA and --vce V (the series' "
                       "own), --json, --csv FILE and --sheet FILE (.png or .pdf)."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption supply(
        QStringLiteral("supply"),
        QStringLiteral("Convert a record's counts at this supply in volts (1.8 to 5.5), in place "
                       "of its own."),
        QStringLiteral("V"));
    const QCommandLineOption rc(
        QStringLiteral("rc"),
        QStringLiteral("The collector resistor in ohms, in place of the record's own."),
        QStringLiteral("OHM"));
    const QCommandLineOption rb(
        QStringLiteral("rb"),
        QStringLiteral("The base resistor in ohms, in place of the record's own."),
        QStringLiteral("OHM"));
    cl.addOptions({json, plot, csv, name, supply, rc, rb, match});
    cl.addPositionalArgument(QStringLiteral("RESULTS"),
                             QStringLiteral("The results text or a measurement record."));
    cl.addPositionalArgument(QStringLiteral("RESULTS2"),
                             QStringLiteral("A second one, compared with the first."),
                             QStringLiteral("[RESULTS2]"));
    if (!cl.parse(app.arguments())) return fail(2, cl.errorText());
    if (cl.isSet(QStringLiteral("help"))) {
        std::fputs(cl.helpText().toLocal8Bit().constData(), stdout);
        QString error;
        return bjtreport::finishStandardOutput(&error) ? 0 : fail(1, error);
    }
    const QStringList files = cl.positionalArguments();
    if (files.isEmpty() || files.size() > 2)
        return fail(2, QStringLiteral("one or two results files expected; --help shows usage"));
    if (cl.isSet(plot) && !bjtreport::plotFormatKnown(cl.value(plot)))
        return fail(2, QStringLiteral("%1: the plot's extension must be .svg, .png or .pdf")
                           .arg(cl.value(plot)));
    // Standard output carries one document, so that it can be piped: the summary unless an
    // output is "-", and never two of them.
    QStringList toStdout;
    if (cl.isSet(json)) toStdout << QStringLiteral("--json");
    if (cl.isSet(csv) && bjtreport::isStandardOutput(cl.value(csv)))
        toStdout << QStringLiteral("--csv -");
    if (cl.isSet(plot) && bjtreport::isStandardOutput(cl.value(plot)))
        toStdout << QStringLiteral("--plot -");
    if (toStdout.size() > 1) {
        const QString last = toStdout.takeLast();
        return fail(2,
                    QStringLiteral("%1 and %2 %3 write to standard output; give %4 a file")
                        .arg(toStdout.join(QStringLiteral(", ")), last,
                             toStdout.size() > 1 ? QStringLiteral("all") : QStringLiteral("both"),
                             toStdout.size() > 1 ? QStringLiteral("all but one")
                                                 : QStringLiteral("one of them")));
    }

    bjtreport::CircuitOverride circuit;
    const auto figure = [&](const QCommandLineOption& o, double lo, double hi, double* to) {
        if (!cl.isSet(o)) return true;
        bool ok = false;
        const double v = QLocale::c().toDouble(cl.value(o), &ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi) return false;
        *to = v;
        return true;
    };
    if (!figure(supply, 1.8, 5.5, &circuit.supplyVolts))
        return fail(2, QStringLiteral("--supply %1: a supply in volts from 1.8 to 5.5 expected")
                           .arg(cl.value(supply)));
    for (const auto& [o, to] :
         {std::pair{&rc, &circuit.collectorOhms}, std::pair{&rb, &circuit.baseOhms}}) {
        if (!figure(*o, 1, 1e8, to))
            return fail(2, QStringLiteral("--%1 %2: a resistance in ohms from 1 to 1e8 expected")
                               .arg(o->names().value(0), cl.value(*o)));
    }

    std::vector<bjtreport::Sweep> sweeps;
    for (const QString& path : files) {
        QByteArray bytes;
        QString readError;
        if (!bjtreport::readInputFile(path, &bytes, &readError)) return fail(2, readError);
        try {
            sweeps.push_back(bjtreport::readSweep(bytes, path, circuit));
        } catch (const bjtreport::ParseError& e) {
            return fail(2, QString::fromStdString(e.what()));
        }
        // A results text holds volts and milliamps already: there is nothing to convert.
        if (circuit.any() && !sweeps.back().record)
            return fail(2, QStringLiteral("%1: --supply, --rc and --rb convert a measurement "
                                          "record's counts; this is a results text")
                               .arg(path));
    }

    const QStringList modelNames = bjtreport::modelNames(files, cl.value(name));
    // Every output is made and staged before any is put in place, so that one that cannot be
    // written leaves all the others' old files as they were.
    const bool document = cl.isSet(json) || toStdout.isEmpty();  // the JSON or the summary
    const int asked = int(cl.isSet(csv)) + int(cl.isSet(plot)) + int(document);
    bjtreport::OutputSet outputs;
    QString error;
    const auto stage = [&](const QString& path, const QByteArray& bytes) {
        return outputs.add(path, bytes, &error);
    };
    bool staged = !cl.isSet(csv) || stage(cl.value(csv), bjtreport::csvTable(sweeps[0].table));
    if (staged && cl.isSet(plot)) {
        QByteArray plotBytes;
        staged = bjtreport::drawPlotFile(sweeps, cl.value(plot), &plotBytes, &error) &&
                 stage(cl.value(plot), plotBytes);
    }
    if (staged && cl.isSet(json)) {
        staged = stage(QStringLiteral("-"), bjtreport::reportJson(sweeps, modelNames));
    } else if (staged && toStdout.isEmpty()) {
        staged = stage(QStringLiteral("-"), bjtreport::reportSummary(sweeps, modelNames).toUtf8());
    }
    if (!staged || !outputs.commit(&error)) {
        // With several outputs asked for, say which of them stand.
        return fail(1, asked > 1 ? error + QStringLiteral("; ") + outputs.outcome() : error);
    }
    if (!bjtreport::finishStandardOutput(&error)) return fail(1, error);
    return 0;
}
