// bjt-report on one results file and on one measurement record, as a user runs it: the
// summary, the JSON object and the PNG plots, each a fresh process from spawn to exit, 30 runs
// taken in turns; median and 90th percentile of the wall time. Then the record's whole fit in
// process (parsing, the table's figures and the Gummel-Poon fit). The files are sweeps of the
// simulated board's circuit, the record of a heated 2N3904-like part. --short: 3 runs each.
// --fit-only: the in-process fit alone, 30 runs, for a profiler or for a comparison of builds
// on fixed cores (taskset), where the spawned runs would only add noise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "report/analysis.h"
#include "report/record.h"
#include "report/results_table.h"
#include "sim/model_card.h"
#include "tests/support/simulated_record.h"
#include "tests/support/simulated_sweep.h"

extern char** environ;

namespace {

struct Timing {
    double wall = -1, cpu = -1;  // seconds; wall negative when the run failed
};

// One run with stdout and stderr to /dev/null: its wall time and the CPU it used.
Timing runOnce(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const double t0 = bench::nowSeconds();
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {};
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    Timing t;
    t.wall = bench::nowSeconds() - t0;
    t.cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) t.wall = -1;
    return t;
}

// The CPU this process has used so far, all its threads, in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::shortMode(argc, argv) ? 3 : 30;
    bool fitOnly = false;
    for (int i = 1; i < argc; ++i) fitOnly = fitOnly || std::strcmp(argv[i], "--fit-only") == 0;
    char folder[] = "/tmp/bench-report-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string file = std::string(folder) + "/results.txt";
    const std::string record = std::string(folder) + "/record.csv";
    const std::string png = std::string(folder) + "/plots.png";
    {
        const QByteArray text = bjtreport::formatResults(bjtreport::testing::simulatedSweep(
            bjtreport::testing::transistorParams(1.8e-14, 300, 1.0, 60)));
        std::ofstream(file, std::ios::binary).write(text.constData(), text.size());
    }
    bjtsim::CircuitParams heated;
    std::string error;
    bjtsim::parseModelCard(
        "IS=6.734f BF=416.4 NF=1 VAF=74.03 IKF=66.78m ISE=6.734f NE=1.259 BR=.7371 RB=10 RC=1 "
        "XTB=1.5",
        &heated.transistor, &error);
    heated.noiseAt = bjtsim::AdcNoise::Input;
    heated.thermalRth = 200;
    heated.thermalTau = 3;
    const QByteArray recordText = bjtreport::testing::simulatedRecord(heated);
    std::ofstream(record, std::ios::binary).write(recordText.constData(), recordText.size());
    const std::string exe = BJT_REPORT;
    const std::vector<std::vector<std::string>> cases = {
        {exe, file},   {exe, "--json", file},   {exe, "--plot", png, file},
        {exe, record}, {exe, "--json", record}, {exe, "--plot", png, record}};
    const char* names[] = {"summary", "--json", "--plot PNG", "record", "rec --json", "rec --plot"};
    std::vector<std::vector<double>> times(cases.size()), cpu(cases.size());
    for (int round = 0; round < (fitOnly ? 0 : rounds); ++round) {
        for (size_t c = 0; c < cases.size(); ++c) {
            const Timing t = runOnce(cases[c]);
            if (t.wall < 0) {
                std::fprintf(stderr, "bench_report: %s failed\n", names[c]);
                return 1;
            }
            times[c].push_back(t.wall);
            cpu[c].push_back(t.cpu);
        }
    }
    for (size_t c = 0; c < (fitOnly ? 0 : cases.size()); ++c)
        bench::print(
            "bjt-report %-11s one file: wall median %6.1f ms, p90 %6.1f ms; CPU median "
            "%6.1f ms%s\n",
            names[c], bench::percentile(times[c], 50) * 1e3, bench::percentile(times[c], 90) * 1e3,
            bench::percentile(cpu[c], 50) * 1e3,
            c < 2 ? " (target < 50 ms)" : (c == 3 || c == 4 ? " (target < 100 ms)" : ""));
    // The table's figures alone, as the record was read before its Gummel-Poon fit, then all.
    std::vector<double> tableOnly, fit, fitCpu;
    for (int round = 0; round < rounds; ++round) {
        const double t0 = bench::nowSeconds();
        const bjtreport::Record r = bjtreport::parseRecord(recordText, QStringLiteral("r.csv"));
        const bjtreport::Analysis a = bjtreport::analyse(bjtreport::recordTable(r));
        tableOnly.push_back(bench::nowSeconds() - t0);
        if (!a.model.valid()) return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        const double t0 = bench::nowSeconds(), cpu0 = processCpuSeconds();
        const bjtreport::Record r = bjtreport::parseRecord(recordText, QStringLiteral("r.csv"));
        const bjtreport::Analysis a = bjtreport::analyse(bjtreport::recordTable(r), r);
        fit.push_back(bench::nowSeconds() - t0);
        fitCpu.push_back(processCpuSeconds() - cpu0);
        if (!a.gummelPoon.ok()) {
            std::fprintf(stderr, "bench_report: the record's fit failed\n");
            return 1;
        }
    }
    bench::print("record read, table's figures only, in process: median %6.1f ms, p90 %6.1f ms\n",
                 bench::percentile(tableOnly, 50) * 1e3, bench::percentile(tableOnly, 90) * 1e3);
    bench::print(
        "record read and its whole fit in process: median %6.1f ms, p90 %6.1f ms (target < 50 "
        "ms); CPU median %6.1f ms\n",
        bench::percentile(fit, 50) * 1e3, bench::percentile(fit, 90) * 1e3,
        bench::percentile(fitCpu, 50) * 1e3);
    bench::print("load average %.2f\n", bench::loadAverage());
    std::remove(file.c_str());
    std::remove(record.c_str());
    std::remove(png.c_str());
    rmdir(folder);
    return 0;
}
