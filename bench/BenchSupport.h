#pragma once

// Small helpers shared by the benchmark programs: run registered Google
// Benchmark cases and collect their times, time a shell command, and print
// the machine-readable result lines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace pellum::bench {

// Console output as usual, plus the real time per iteration of every run,
// in milliseconds, keyed by benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter()
        : ConsoleReporter(OO_Tabular)
    { }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const double ms = run.GetAdjustedRealTime()
                * (run.time_unit == benchmark::kNanosecond         ? 1e-6
                        : run.time_unit == benchmark::kMicrosecond ? 1e-3
                        : run.time_unit == benchmark::kSecond      ? 1e3
                                                                   : 1.0);
            results[run.benchmark_name()] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> results;
};

inline std::map<std::string, double> runAll(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout.flush();
    return reporter.results;
}

// Wall time of one run of a shell command, in milliseconds; its output is
// collected into *output when given. Negative when the command failed.
inline double timeCommand(const std::string &command, std::string *output = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        text.append(buf, n);
    const int status = pclose(pipe);
    const auto end = std::chrono::steady_clock::now();
    if (output)
        *output = text;
    if (status != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The best of a few runs of the same command, in milliseconds; negative when
// every run failed.
inline double bestOf(int runs, const std::string &command)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double t = timeCommand(command);
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    }
    return best;
}

inline void printRatio(const char *name, double ours, double baseline)
{
    if (baseline > 0)
        std::printf("ratio %s %.3f\n", name, ours / baseline);
    else
        std::printf("ratio %s unavailable\n", name);
}

inline void printMs(const char *name, double ms)
{
    std::printf("ms %s %.3f\n", name, ms);
}

} // namespace pellum::bench
