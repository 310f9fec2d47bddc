#pragma once
// What every benchmark program shares: the thread's CPU time (other work on a
// shared machine does not skew a ratio), wall time for work Qt spreads over
// its thread pool, and the --smoke switch `make test` uses to prove that a
// benchmark still runs.

#include "tests/support/test_env.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

inline bool g_smoke = false;

inline double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
inline double seconds_since(double t0) { return thread_seconds() - t0; }

inline double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
inline double wall_since(double t0) { return wall_seconds() - t0; }

// Takes --smoke out of the arguments (setting g_smoke) and hands the rest to
// Google Benchmark. Returns false when an argument is not understood.
inline bool init(int argc, char** argv) {
    static std::vector<char*> args;
    args.clear();
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            g_smoke = true;
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

// Runs the registered benchmarks (in a smoke run only those matching
// smoke_filter, when one is given).
inline int run(const char* smoke_filter = nullptr) {
    if (g_smoke && smoke_filter) benchmark::SetBenchmarkFilter(smoke_filter);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the registered benchmarks of a program that lays out text: fonts need
// a GUI application object, with the pinned fonts of the tests.
inline int run_with_fonts(int argc, char** argv, const char* smoke_filter = nullptr) {
    sdtest::pin_environment();
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    if (!init(argc, argv)) return 1;
    return run(smoke_filter);
}

}  // namespace bench
