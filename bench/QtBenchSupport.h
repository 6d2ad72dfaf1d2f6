#pragma once

// Helpers of the benchmarks that run Qt: the longest stall of the GUI event
// loop while work runs, and the two kinds of folder files are written to.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <sys/vfs.h>
#include <time.h>

namespace pellum::bench {

// Time the calling thread has waited for a processor while it could run,
// in milliseconds (the kernel's run-queue wait of the thread); NaN when the
// kernel does not tell.
inline double threadRunQueueMs()
{
    FILE *file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return std::numeric_limits<double>::quiet_NaN();
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? static_cast<double>(waiting) / 1e6 : std::numeric_limits<double>::quiet_NaN();
}

// Processor time the calling thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A 1 ms timer on the calling (GUI) thread notes when the event loop gets to
// run; the stall is the longest gap between two of its ticks, the start and
// the stop included. A stall of 16 ms is one dropped frame. Of the longest
// gap it also keeps the processor time the GUI thread used and the time it
// waited for a processor: on a loaded machine a gap the thread spent
// waiting for a processor is the load's, not the work's; what is neither
// the thread spent blocked (a lock, a read, a page brought in).
class StallMeter {
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        ticks.clear();
        cpu.clear();
        queued.clear();
        ticks.reserve(100'000);
        cpu.reserve(100'000);
        queued.reserve(100'000);
        tick();
        timer.start();
    }
    // The longest gap in milliseconds since start().
    double stop()
    {
        timer.stop();
        tick();
        double longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const double gap = std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
            if (gap > longest) {
                longest = gap;
                busy_ = cpu[i] - cpu[i - 1];
                waited_ = queued[i] - queued[i - 1];
            }
        }
        return longest;
    }
    // The GUI thread's processor time in the longest gap of the last stop().
    double busyMs() const { return busy_; }
    // The time the GUI thread waited for a processor in that gap.
    double waitedMs() const { return waited_; }

private:
    using Clock = std::chrono::steady_clock;
    void tick()
    {
        ticks.push_back(Clock::now());
        cpu.push_back(threadCpuMs());
        queued.push_back(threadRunQueueMs());
    }
    QTimer timer;
    std::vector<Clock::time_point> ticks;
    std::vector<double> cpu;
    std::vector<double> queued;
    double busy_ = 0;
    double waited_ = 0;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; false on the
// time-out. A guard against a hang, never a measurement.
template <typename Done> bool spinUntil(Done done, int timeoutMs = 600'000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline bool onTmpfs(const QString &path)
{
    struct statfs info { };
    constexpr long kTmpfsMagic = 0x01021994;
    return statfs(QFile::encodeName(path).constData(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic;
}

// The folders benchmarks that write files run in, both printed: a folder on
// a disk (PELLUM_BENCH_DISK, else the benchmark program's own folder under
// the build), where writes reach the device and fsync waits for it, and one
// on tmpfs (/dev/shm), where only the work itself counts. A folder that is
// not of its kind fails the run rather than print a figure of the other.
enum class Medium { disk, tmpfs };

inline const char *mediumName(Medium medium)
{
    return medium == Medium::disk ? "disk" : "tmpfs";
}

inline std::unique_ptr<QTemporaryDir> temporaryDir(Medium medium)
{
    QString base;
    if (medium == Medium::disk) {
        base = qEnvironmentVariable("PELLUM_BENCH_DISK");
        if (base.isEmpty())
            base = QCoreApplication::applicationDirPath();
    } else {
        base = QStringLiteral("/dev/shm");
    }
    auto dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("pellum-bench-XXXXXX")));
    if (!dir->isValid()) {
        fail(std::string("no temporary folder under ") + base.toStdString());
        return nullptr;
    }
    if (onTmpfs(dir->path()) != (medium == Medium::tmpfs)) {
        fail(dir->path().toStdString() + " is not on " + mediumName(medium));
        return nullptr;
    }
    return dir;
}

} // namespace pellum::bench
