#pragma once
// A benchmark's verdict on one of its aims, on a line of its own that
// scripts/run-benchmarks.sh gathers into the summary of `make bench`:
//   aim met: WHAT      or      aim missed: WHAT
// WHAT names the aim and the measured value, in printf's words:
//   judgeAim(p99 < 100, "last heartbeat -> coded notice p99 %.1f ms < 100 ms", p99);
// Write the test so that a value that was not measured (NaN) misses it.
#include <cstdarg>
#include <cstdio>

namespace tolvar::bench {

// Prints the verdict and returns `met`.
[[gnu::format(printf, 2, 3)]] inline bool judgeAim(bool met, const char* what, ...) {
    std::fputs(met ? "aim met: " : "aim missed: ", stdout);
    va_list values;
    va_start(values, what);
    std::vprintf(what, values);
    va_end(values);
    std::fputc('\n', stdout);
    // In order with what the benchmark writes to standard error.
    std::fflush(stdout);
    return met;
}

}  // namespace tolvar::bench
