// Unlocking a local vault with the right master password: key derivation,
// opening the wrapped data key and the first rebuild of 1 000 decrypted
// items, against OpenSSL's own PBKDF2 command with the same 600 000 rounds.
#include "BenchSupport.h"

#include "vault/LocalStore.h"
#include "vault/Vault.h"
#include "vault/VaultKeys.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

using namespace pellum;

namespace {

constexpr int kItems = 1'000;
const QString kPassword = QStringLiteral("doğru at pil zımba 42");

QString bodyText(std::mt19937 &rng)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir" };
    std::uniform_int_distribution<int> pick(0, 15);
    QString out;
    while (out.size() < 900) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += QLatin1Char(' ');
    }
    return out;
}

// A local vault of 700 notes and 300 password entries, loaded as at start.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;

    Fixture()
    {
        const QString path = dir.path() + QStringLiteral("/Pellum/vault.json");
        {
            LocalStore writer(path);
            const AccountInfo account = AccountInfo::localVault();
            const DerivedKeys keys = deriveKeys(account.normEmail, std::nullopt, kPassword);
            const SymmetricKey dek = randomDataKey();
            writer.file.account = account;
            writer.file.wrappedDek = wrapDEK(dek, keys.kek);
            std::mt19937 rng(7);
            for (int i = 0; i < kItems; ++i) {
                const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
                QByteArray json;
                QString kind;
                if (i % 10 < 7) {
                    NotePayload p;
                    p.title = QStringLiteral("Not %1").arg(i);
                    p.body = bodyText(rng);
                    p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
                    p.modifiedAt = p.createdAt;
                    json = p.encode();
                    kind = kinds::note;
                } else {
                    PasswordPayload p;
                    p.title = QStringLiteral("Hesap %1").arg(i);
                    p.url = QStringLiteral("https://örnek%1.com.tr/giriş").arg(i);
                    p.username = QStringLiteral("kullanici%1@example.org").arg(i);
                    p.password = QStringLiteral("Gz7!kQ2#pL%1").arg(i);
                    p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
                    p.modifiedAt = p.createdAt;
                    json = p.encode();
                    kind = kinds::password;
                }
                writer.upsert({ id, kind, seal(json, dek, itemAssociatedData(id, kind)), false, 0, false });
            }
            writer.save();
        }
        store = std::make_unique<LocalStore>(path);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// One unlock as the lock screen runs it: derive, open the wrapped key,
// build the decrypted vault.
bool unlockOnce()
{
    LocalStore &store = *fixture().store;
    const DerivedKeys keys = deriveKeys(store.file.account->normEmail, std::nullopt, kPassword);
    const VaultKeys::Unlocked unlocked = QCoro::waitFor(VaultKeys::unlock(keys, *store.file.wrappedDek, nullptr));
    Vault vault(store, unlocked.dek);
    return vault.notes().size() + vault.passwords().size() == static_cast<std::size_t>(kItems);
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

    // The comparison alternates the two, one run each, and keeps the best
    // of each, so that the load of the machine weighs on both alike. The
    // bare derivation is the command's time less the start-up of the same
    // program doing nothing.
    const std::string kdfCommand = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:benchmark "
                                   "-kdfopt hexsalt:a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90 "
                                   "-kdfopt iter:600000 PBKDF2 >/dev/null";
    double unlock = -1;
    double kdf = -1;
    double startup = -1;
    for (int round = 0; round < 7; ++round) {
        const double ours = msOf([] { (void)unlockOnce(); });
        const double theirs = bench::timeCommand(kdfCommand);
        const double idle = bench::timeCommand("openssl version >/dev/null");
        unlock = unlock < 0 ? ours : std::min(unlock, ours);
        if (theirs >= 0)
            kdf = kdf < 0 ? theirs : std::min(kdf, theirs);
        if (idle >= 0)
            startup = startup < 0 ? idle : std::min(startup, idle);
    }
    const double bareKdf = kdf < 0 ? -1 : kdf - std::max(0.0, startup);

    bench::printMs("unlock-local", unlock);
    bench::printMs("unlock-local-openssl-kdf", bareKdf);
    bench::printRatio("unlock-local", unlock, bareKdf);
    return 0;
}
