#pragma once
// CPU seconds this process has used, to show that a wait blocks instead of spinning.

#include <sys/resource.h>

inline double cpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
