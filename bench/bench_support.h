#pragma once
// Small helpers shared by the benchmarks: clocks, CPU time, percentiles, /proc figures.

#include <locale.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// While one lives, the calling thread's C library reads and writes numbers as the "C" locale
// does, '.' for the decimal point: the Qt application object sets the process's locale from the
// environment, and the figures are for people and scripts, beside their targets.
class CNumbers {
public:
    CNumbers() : previous_(uselocale(cLocale())) {}
    ~CNumbers() { uselocale(previous_); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return c;
    }
    locale_t previous_;
};

// printf in the "C" locale.
[[gnu::format(printf, 1, 2)]] inline void print(const char* format, ...) {
    const CNumbers c;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds used by the calling thread only (the simulated board runs on a thread of its own).
inline double threadCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double processCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
    return v[i];
}

// A "kB" line of /proc/<pid>/status (VmHWM, the peak resident set; VmRSS), or -1 when the
// process or the line is missing. pid 0 means this process.
inline long procStatusKb(pid_t pid, const char* key) {
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            kb = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return kb;
}

// CPU seconds (user + system) of another process, or of one of its threads when tid is given,
// from /proc; -1 when it is gone.
inline double procCpuSeconds(pid_t pid, pid_t tid = 0) {
    const std::string path =
        "/proc/" + std::to_string(pid) + (tid ? "/task/" + std::to_string(tid) : "") + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024];
    const size_t len = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[len] = '\0';
    // The name in parentheses may hold blanks: fields are counted after its closing one.
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return -1;
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// True when the benchmark is to run in its short mode (--short among its arguments), as CI runs
// each one: a few rounds of every measurement, so that a benchmark that no longer runs fails
// the run. Its figures are printed like the full run's but mean little.
inline bool shortMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0) return true;
    return false;
}

// The load average over the last minute, to print beside timings on a shared machine.
inline double loadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        const CNumbers c;
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

}  // namespace bench
