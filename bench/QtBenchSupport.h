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
#include <memory>
#include <vector>

#include <sys/vfs.h>

namespace pellum::bench {

// A 1 ms timer on the calling (GUI) thread notes when the event loop gets to
// run; the stall is the longest gap between two of its ticks, the start and
// the stop included. A stall of 16 ms is one dropped frame.
class StallMeter {
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { ticks.push_back(Clock::now()); });
    }
    void start()
    {
        ticks.clear();
        ticks.reserve(100'000);
        ticks.push_back(Clock::now());
        timer.start();
    }
    // The longest gap in milliseconds since start().
    double stop()
    {
        timer.stop();
        ticks.push_back(Clock::now());
        double longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i)
            longest = std::max(longest, std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
        return longest;
    }

private:
    using Clock = std::chrono::steady_clock;
    QTimer timer;
    std::vector<Clock::time_point> ticks;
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
