// Unlocking a local vault with the right master password as the lock screen
// does, through the application model (key derivation off the GUI thread,
// opening the wrapped data key, the chunked opening of 1 000 decrypted
// items), against OpenSSL's own PBKDF2 command with the same 600 000 rounds.
#include "AppUnlockFixture.h"
#include "BenchSupport.h"
#include "LocalVaultFixture.h"

#include "support/AsyncTest.h"

#include "sync/VaultKeys.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace pellum;

namespace {

constexpr int kItems = 1'000;
const QString kPassword = QStringLiteral("doğru at pil zımba 42");

// A local vault of 700 notes and 300 password entries, loaded as at start.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;

    Fixture()
    {
        const QString path = dir.path() + QStringLiteral("/Pellum/vault.json");
        bench::writeLocalVault(path, kItems, kPassword, 900);
        store = std::make_unique<LocalStore>(path);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// One unlock as the lock screen runs it: a fresh model over the loaded
// vault file, unlock(password) to the open vault.
bool unlockOnce()
{
    LocalStore &store = *fixture().store;
    bench::AppModelRig rig;
    AppModel model(store, AppConfig {}, rig.env);
    test::awaitTask(model.unlock(kPassword));
    const Vault *vault = model.vault();
    return vault && vault->notes().size() + vault->passwords().size() == static_cast<std::size_t>(kItems);
}

void BM_UnlockLocal(benchmark::State &state)
{
    for (auto _ : state) {
        if (!unlockOnce())
            state.SkipWithError("items missing");
    }
}
BENCHMARK(BM_UnlockLocal)->Unit(benchmark::kMillisecond)->Iterations(5);

double msOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixture();
    bench::runAll(argc, argv);

    // The two run in turn, one run each, and the medians are compared, so
    // that the load of the machine weighs on both alike. The bare
    // derivation is the command's time less the start-up of the same
    // program doing nothing, timed in the same round.
    const std::string kdfCommand = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:benchmark "
                                   "-kdfopt hexsalt:a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90 "
                                   "-kdfopt iter:600000 PBKDF2 >/dev/null";
    const bench::Interleaved run = bench::interleave(
        "unlock-local", 7,
        [] {
            bool opened = false;
            const double ms = msOf([&opened] { opened = unlockOnce(); });
            return opened ? ms : -1.0;
        },
        [&] {
            const double theirs = bench::timeCommand(kdfCommand);
            const double idle = bench::timeCommand("openssl version >/dev/null");
            return bench::lessStartup("unlock-local", theirs, idle);
        });
    const double unlock = run.ours;
    const double bareKdf = run.baseline;
    bench::printMs("unlock-local", unlock);
    bench::printMs("unlock-local-openssl-kdf", bareKdf);
    bench::printRatio("unlock-local", run);
    return pellum::bench::finish();
}
