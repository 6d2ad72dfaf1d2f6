// Unlocking a 10 000-item device-only vault through the application model,
// from unlock(password) to the open vault, beside the bare key derivation
// (PBKDF2, 600 000 rounds) in the same run; the longest stall of the GUI
// event loop while the derivation runs, which must happen off the GUI thread;
// and an unlock after a lock of the same model, with the allocator tuned as
// the application tunes it.
#include "AppUnlockFixture.h"
#include "BenchSupport.h"
#include "LocalVaultFixture.h"
#include "QtBenchSupport.h"

#include "app/model/AppModel.h"
#include "app/model/WindowProbe.h"
#include "platform/Allocator.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Vault.h"

#include "support/AsyncTest.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <vector>

using namespace pellum;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 10'000;
const QString kPassword = QStringLiteral("doğru at pil zımba 42");

// 7 000 notes and 3 000 password entries in a device-only vault file.
struct Fixture {
    QTemporaryDir dir;
    QString path;

    Fixture()
        : path(dir.path() + QStringLiteral("/Pellum/vault.json"))
    {
        bench::writeLocalVault(path, kItems, kPassword, 600);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Processor time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct UnlockRun {
    double ms = -1; // unlock(password) to the open vault
    double stallMs = -1; // longest event-loop gap while the derivation ran
    double openStallMs = -1; // longest gap of the whole unlock, the opening of the vault included
    double openingStallMs = -1; // longest gap from the end of the derivation to the open vault
    // Of the longest gap of the whole unlock, the time the GUI thread itself
    // ran; the rest of the gap it waited for a processor.
    double openStallBusyMs = -1;
    // Of the longest gap of the whole unlock, the time the GUI thread waited
    // for a processor while it could run.
    double openStallWaitedMs = -1;
    // The most processor time the GUI thread used between two ticks.
    double longestSliceMs = -1;
    bool opened = false;
};

// One unlock through a fresh model over the vault file, with a 1 ms timer
// on the GUI thread noting when the event loop gets to run.
UnlockRun unlockThroughModel()
{
    LocalStore store(fixture().path);
    bench::AppModelRig rig;
    AppModel::Environment &env = rig.env;
    auto derivationEnd = std::make_shared<std::atomic<Clock::rep>>(0);
    env.deriveKeys = [derivationEnd](const std::optional<QString> &stored, const std::optional<QString> &typed,
                         const QString &password, const std::optional<Bytes> &salt) {
        DerivedKeys keys = deriveKeys(stored, typed, password, kMasterPasswordRounds, salt);
        derivationEnd->store(Clock::now().time_since_epoch().count());
        return keys;
    };
    AppModel model(store, AppConfig {}, env);

    std::vector<Clock::time_point> ticks;
    std::vector<double> cpu;
    std::vector<double> queued;
    ticks.reserve(20'000);
    cpu.reserve(20'000);
    queued.reserve(20'000);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks, &cpu, &queued] {
        ticks.push_back(Clock::now());
        cpu.push_back(threadCpuMs());
        queued.push_back(bench::threadRunQueueMs());
    });
    timer.start();

    const Clock::time_point start = Clock::now();
    ticks.push_back(start);
    cpu.push_back(threadCpuMs());
    queued.push_back(bench::threadRunQueueMs());
    test::awaitTask(model.unlock(kPassword));
    const Clock::time_point end = Clock::now();
    const double endCpu = threadCpuMs();
    timer.stop();

    UnlockRun run;
    run.ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.opened = model.vault() && model.vault()->notes().size() + model.vault()->passwords().size() == kItems;
    // Gaps are cut at the end of the derivation: what follows it in the
    // same turn of the event loop is the opening of the vault.
    const Clock::time_point derived { Clock::duration(derivationEnd->load()) };
    ticks.push_back(end);
    cpu.push_back(endCpu);
    queued.push_back(bench::threadRunQueueMs());
    double stall = 0;
    double whole = 0;
    double wholeBusy = 0;
    double wholeWaited = 0;
    double slice = 0;
    double opening = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
        slice = std::max(slice, cpu[i] - cpu[i - 1]);
        if (gap > whole) {
            whole = gap;
            wholeBusy = cpu[i] - cpu[i - 1];
            wholeWaited = queued[i] - queued[i - 1];
        }
        if (ticks[i] > derived)
            opening = std::max(opening,
                std::chrono::duration<double, std::milli>(ticks[i] - std::max(ticks[i - 1], derived)).count());
        if (ticks[i - 1] < derived)
            stall = std::max(
                stall, std::chrono::duration<double, std::milli>(std::min(ticks[i], derived) - ticks[i - 1]).count());
    }
    run.stallMs = stall;
    run.openStallMs = whole;
    run.openStallBusyMs = wholeBusy;
    run.openStallWaitedMs = wholeWaited;
    run.longestSliceMs = slice;
    run.openingStallMs = opening;
    return run;
}

// The next unlock of a model that was open and is locked: the lock hands
// what the vault freed back to the system (once the event loop turns), so
// this unlock faults in its memory again.
double unlockAfterLock(AppModel &model)
{
    model.lock();
    QCoreApplication::processEvents();
    const Clock::time_point start = Clock::now();
    test::awaitTask(model.unlock(kPassword));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool opened = model.vault() && model.vault()->notes().size() + model.vault()->passwords().size() == kItems;
    return opened ? ms : -1;
}

void BM_AppUnlock10k(benchmark::State &state)
{
    for (auto _ : state) {
        if (!unlockThroughModel().opened)
            state.SkipWithError("vault not opened");
    }
}
BENCHMARK(BM_AppUnlock10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareKDF(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::bareDerivationMs(kPassword));
}
BENCHMARK(BM_BareKDF)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the application runs it.
    platform::tuneAllocator();
    QCoreApplication app(argc, argv);
    fixture();
    bench::runAll(argc, argv);

    // One run of each in turn, ratio of the medians, so that the machine's
    // load weighs on both alike. The stalls are the longest of all rounds.
    double stall = 0;
    double openStall = 0;
    double openingStall = 0;
    double openStallBusy = 0;
    double openStallWaited = 0;
    double longestSlice = 0;
    const bench::Interleaved run = bench::interleave(
        "unlock-app-10k", 7,
        [&] {
            const UnlockRun one = unlockThroughModel();
            if (!one.opened)
                return -1.0;
            stall = std::max(stall, one.stallMs);
            longestSlice = std::max(longestSlice, one.longestSliceMs);
            if (one.openStallMs > openStall) {
                openStall = one.openStallMs;
                openStallBusy = one.openStallBusyMs;
                openStallWaited = one.openStallWaitedMs;
            }
            openingStall = std::max(openingStall, one.openingStallMs);
            return one.ms;
        },
        [] { return bench::bareDerivationMs(kPassword); });
    const double unlock = run.ours;
    const double kdf = run.baseline;
    bench::printMs("unlock-app-10k", unlock);
    bench::printMs("unlock-app-10k-bare-kdf", kdf);
    bench::printRatio("unlock-app-10k", run);
    bench::printMs("unlock-gui-stall", stall);
    bench::printMs("unlock-app-10k-open-stall", openStall);
    bench::printMs("unlock-app-10k-opening-stall", openingStall);
    std::printf("longest stall %.1f ms, of which the GUI thread ran %.1f ms and waited for a processor %.1f ms; its "
                "longest run between two ticks %.1f ms\n",
        openStall, openStallBusy, openStallWaited, longestSlice);

    // Unlocks after a lock of one model, beside the bare derivation.
    {
        LocalStore store(fixture().path);
        bench::AppModelRig rig;
        AppModel model(store, AppConfig {}, rig.env);
        test::awaitTask(model.unlock(kPassword));
        const bench::Interleaved relock = bench::interleave(
            "unlock-app-10k-after-lock", 7, [&] { return unlockAfterLock(model); },
            [] { return bench::bareDerivationMs(kPassword); });
        bench::printMs("unlock-app-10k-after-lock", relock.ours);
        bench::printRatio("unlock-app-10k-after-lock", relock);
    }
    return pellum::bench::finish();
}
