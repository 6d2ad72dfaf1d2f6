#pragma once

// Small helpers shared by the benchmark programs: run registered Google
// Benchmark cases and collect their times, time a shell command, run two
// measurements interleaved, and print the machine-readable result lines.
//
// A figure that cannot be measured (a case that reported an error, a
// baseline command that failed) is never printed as a number: the program
// says what failed on standard error and `finish()` makes it exit with 1,
// which fails `./dev bench`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

namespace pellum::bench {

inline bool &anyFailure()
{
    static bool failed = false;
    return failed;
}

// Records a failure of this program; it then exits with 1 from finish().
inline void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    anyFailure() = true;
}

// The exit status of a benchmark program's main.
inline int finish()
{
    std::fflush(stdout);
    return anyFailure() ? 1 : 0;
}

// Milliseconds per iteration by benchmark name. Looking up a name that has
// no figure (misspelt, or its run reported an error) is a failure and gives
// NaN, which no print function prints.
struct Results : std::map<std::string, double> {
    double operator[](const std::string &name) const
    {
        const auto it = find(name);
        if (it == end()) {
            fail("no figure for " + name);
            return std::numeric_limits<double>::quiet_NaN();
        }
        return it->second;
    }
};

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
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.error_occurred) {
                fail(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            const double ms = run.GetAdjustedRealTime()
                * (run.time_unit == benchmark::kNanosecond         ? 1e-6
                        : run.time_unit == benchmark::kMicrosecond ? 1e-3
                        : run.time_unit == benchmark::kSecond      ? 1e3
                                                                   : 1.0);
            results.insert_or_assign(run.benchmark_name(), ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    Results results;
};

inline Results runAll(int argc, char **argv)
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
// any run failed.
inline double bestOf(int runs, const std::string &command)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double t = timeCommand(command);
        if (t < 0)
            return -1;
        if (best < 0 || t < best)
            best = t;
    }
    return best;
}

// The value below which the share p (0..1) of the values lie, nearest rank;
// NaN for no values.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median wall time of a tool's process start-up: `command` runs the
// same program doing nothing (`openssl version`, `pandoc --version`). It is
// taken off the tool's times so that a baseline counts the work alone.
// Negative when any run failed.
inline double startupMs(const std::string &command, int runs = 7)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = timeCommand(command + " >/dev/null 2>&1");
        if (t < 0) {
            fail("start-up command failed: " + command);
            return -1;
        }
        times.push_back(t);
    }
    return median(times);
}

// A tool's time less its start-up. A difference that is not positive is no
// measurement (the start-up was slower than start-up and work together): a
// failure, negative, never clamped to a small number.
inline double lessStartup(const char *name, double total, double startup)
{
    if (!(total >= 0) || !(startup >= 0))
        return -1;
    if (!(total - startup > 0)) {
        fail(std::string(name) + ": the tool's time " + std::to_string(total) + " ms is not above its start-up "
            + std::to_string(startup) + " ms");
        return -1;
    }
    return total - startup;
}

// Milliseconds of one call of `work`; negative when it failed.
using Measured = std::function<double()>;

inline double wallMs(const std::function<bool()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Ours and its baseline run in turn (A, B, A, B, ...), so that a load spike
// hits both; each side's median in milliseconds. A failed round of either
// side is a failure of the figure: NaN for that side.
struct Interleaved {
    double ours = std::numeric_limits<double>::quiet_NaN();
    double baseline = std::numeric_limits<double>::quiet_NaN();
    double ratio() const { return ours / baseline; }
};

inline Interleaved interleave(const char *name, int rounds, const Measured &ours, const Measured &baseline)
{
    std::vector<double> a;
    std::vector<double> b;
    Interleaved result;
    for (int i = 0; i < rounds; ++i) {
        const double x = ours();
        const double y = baseline();
        if (!(x >= 0) || !(y >= 0)) {
            fail(std::string(name) + ": round " + std::to_string(i + 1) + (x >= 0 ? " of the baseline" : " of ours")
                + " failed");
            return result;
        }
        a.push_back(x);
        b.push_back(y);
    }
    result.ours = median(a);
    result.baseline = median(b);
    return result;
}

// Ours against two baselines in one run (ours, the tool, the floor, ours,
// ...), so that ours runs once a round for both comparisons: the tool a
// standard program doing the same work its own way, the floor the least
// code doing it. A failed round of any side fails all three.
struct AgainstBoth {
    Interleaved tool;
    Interleaved floor;
};

inline AgainstBoth interleaveBoth(
    const char *name, int rounds, const Measured &ours, const Measured &tool, const Measured &floor)
{
    std::vector<double> floors;
    AgainstBoth result;
    result.tool = interleave(name, rounds, ours, [&] {
        const double y = tool();
        const double z = y >= 0 ? floor() : -1.0;
        if (!(z >= 0))
            return -1.0;
        floors.push_back(z);
        return y;
    });
    if (floors.size() == static_cast<std::size_t>(rounds) && std::isfinite(result.tool.ours)) {
        result.floor.ours = result.tool.ours;
        result.floor.baseline = median(floors);
    }
    return result;
}

// The same for in-process work: each side runs `calls` times a round; the
// medians are per call.
inline Interleaved interleaveCalls(
    const char *name, int rounds, int calls, const std::function<void()> &ours, const std::function<void()> &baseline)
{
    const auto timed = [calls](const std::function<void()> &work) {
        return [calls, &work] {
            return wallMs([&] {
                       for (int i = 0; i < calls; ++i)
                           work();
                       return true;
                   })
                / calls;
        };
    };
    return interleave(name, rounds, timed(ours), timed(baseline));
}

// While one lives, every thread of this process (and every thread it
// starts) runs on one processor only: ours limited to one thread's worth of
// processor, whatever its thread pools do.
class OneProcessor {
public:
    OneProcessor()
    {
        CPU_ZERO(&saved_);
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) {
            fail("cannot read the processor affinity");
            return;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ok_ = applyToAll(one);
        active() = ok_;
    }
    ~OneProcessor()
    {
        applyToAll(saved_);
        active() = false;
    }
    // Whether the process runs on one processor now: figures of the
    // application as shipped (its stalls) are not taken meanwhile.
    static bool &active()
    {
        static bool on = false;
        return on;
    }
    OneProcessor(const OneProcessor &) = delete;
    OneProcessor &operator=(const OneProcessor &) = delete;
    bool ok() const { return ok_; }

private:
    static bool applyToAll(const cpu_set_t &set)
    {
        DIR *tasks = opendir("/proc/self/task");
        if (!tasks) {
            fail("cannot list the threads of this process");
            return false;
        }
        bool ok = true;
        while (const dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            ok = sched_setaffinity(tid, sizeof set, &set) == 0 && ok;
        }
        closedir(tasks);
        if (!ok)
            fail("cannot set the processor affinity of a thread");
        return ok;
    }
    cpu_set_t saved_;
    bool ok_ = false;
};

// `work` run on one processor (see OneProcessor); negative when it failed.
inline Measured onOneProcessor(const Measured &work)
{
    return [work] {
        OneProcessor one;
        return one.ok() ? work() : -1.0;
    };
}

// Ours as shipped, then ours on one processor and the baseline on the same
// processor, in turn; the baseline's median is shared by both comparisons.
// The baseline runs pinned like ours on one processor, so that the "-1t"
// figure compares one processor's work with one processor's work.
struct Threaded {
    Interleaved shipped;
    Interleaved oneThread;
};

inline Threaded interleaveThreaded(const char *name, int rounds, const Measured &ours, const Measured &baseline)
{
    std::vector<double> oneThread;
    Threaded result;
    result.shipped = interleave(name, rounds, ours, [&] {
        OneProcessor one;
        if (!one.ok())
            return -1.0;
        const double x = ours();
        if (!(x >= 0))
            return -1.0;
        oneThread.push_back(x);
        return baseline();
    });
    if (oneThread.size() == static_cast<std::size_t>(rounds) && std::isfinite(result.shipped.baseline)) {
        result.oneThread.ours = median(oneThread);
        result.oneThread.baseline = result.shipped.baseline;
    }
    return result;
}

inline void printRatio(const char *name, double ours, double baseline)
{
    if (!(ours > 0) || !(baseline > 0) || !std::isfinite(ours / baseline)) {
        fail(std::string("ratio ") + name + " has no figure");
        return;
    }
    // Small ratios keep their first digits.
    const double ratio = ours / baseline;
    std::printf(ratio < 0.1 ? "ratio %s %.6f\n" : "ratio %s %.3f\n", name, ratio);
}

inline void printRatio(const char *name, const Interleaved &run)
{
    printRatio(name, run.ours, run.baseline);
}

// A time of 0 is no measurement either: the work did not run, or the clock
// missed it. Neither is printed.
inline void printMs(const char *name, double ms);

// Both ratios of a threaded comparison: "ratio <name>" as shipped and
// "ratio <name>-1t" on one processor, with the time of the latter.
inline void printThreaded(const char *name, const Threaded &run)
{
    const std::string single = std::string(name) + "-1t";
    printRatio(name, run.shipped);
    printRatio(single.c_str(), run.oneThread);
    printMs(single.c_str(), run.oneThread.ours);
}

inline void printMs(const char *name, double ms)
{
    if (!(ms > 0) || !std::isfinite(ms)) {
        fail(std::string("ms ") + name + " has no figure");
        return;
    }
    std::printf("ms %s %.3f\n", name, ms);
}

// A figure in another unit, e.g. "mib vault-rss-10k 98.500".
inline void printFigure(const char *unit, const char *name, double value)
{
    if (!(value > 0) || !std::isfinite(value)) {
        fail(std::string(unit) + " " + name + " has no figure");
        return;
    }
    std::printf("%s %s %.3f\n", unit, name, value);
}

} // namespace pellum::bench
