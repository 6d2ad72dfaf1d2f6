// A vault of 10 000 notes of about 2 KiB each: loading the file and
// rebuilding the decrypted lists against opening the same 10 000 items
// alone, and one atomic save against cp of the same file.
#include "BenchSupport.h"

#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <random>

#include <malloc.h>
#include <sys/resource.h>

using namespace pellum;

namespace {

constexpr int kItems = 10'000;

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return k;
}

// Note text of about 2 KiB, with some Turkish letters.
QString bodyText(std::mt19937 &rng)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir" };
    std::uniform_int_distribution<int> pick(0, 15);
    QString out;
    while (out.size() < 1900) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += (out.size() % 97 < 8) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    SymmetricKey key = benchKey();
    std::vector<StoredItem> items;

    Fixture()
    {
        path = dir.path() + QStringLiteral("/Pellum/vault.json");
        LocalStore store(path);
        store.file.account = AccountInfo::localVault();
        std::mt19937 rng(42);
        for (int i = 0; i < kItems; ++i) {
            NotePayload p;
            p.title = QStringLiteral("Not %1").arg(i);
            p.body = bodyText(rng);
            p.notebook = QStringLiteral("İş");
            p.tags = { QStringLiteral("etiket") };
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
            store.upsert(
                { id, kinds::note, seal(p.encode(), key, itemAssociatedData(id, kinds::note)), false, i, false });
        }
        store.save();
        items = store.file.items;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_Open10k(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state)
        for (const auto &item : f.items)
            benchmark::DoNotOptimize(unseal(item.payload, f.key, itemAssociatedData(item.id, item.kind)));
}
BENCHMARK(BM_Open10k)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LoadReload10k(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        LocalStore store(f.path);
        Vault vault(store, f.key);
        if (vault.notes().size() != static_cast<std::size_t>(kItems))
            state.SkipWithError("notes missing");
    }
}
BENCHMARK(BM_LoadReload10k)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Save10k(benchmark::State &state)
{
    auto &f = fixture();
    LocalStore store(f.path);
    for (auto _ : state)
        store.save();
}
BENCHMARK(BM_Save10k)->Unit(benchmark::kMillisecond)->MinTime(2);

// One load and rebuild in memory the process has not used yet: what the
// first unlock after start costs, page faults included.
double coldLoadReload()
{
    auto &f = fixture();
    const auto start = std::chrono::steady_clock::now();
    {
        LocalStore store(f.path);
        Vault vault(store, f.key);
        benchmark::DoNotOptimize(vault.notes().size());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    fixture();
    const double cold = coldLoadReload();
    // From here on freed memory stays with the process, so repeated runs
    // measure the work itself, as the item opens of the baseline do, and
    // not the kernel's page faults on memory handed back and taken again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    auto results = bench::runAll(argc, argv);
    const double open = results["BM_Open10k/min_time:2.000"];
    const double reload = results["BM_LoadReload10k/min_time:2.000"];
    const double save = results["BM_Save10k/min_time:2.000"];

    const std::string file = QFile::encodeName(fixture().path).toStdString();
    const std::string copy = file + ".copy";
    const double startup = bench::bestOf(10, "true");
    const double cp = bench::bestOf(10, "cp '" + file + "' '" + copy + "'") - std::max(0.0, startup);
    const double cpSync
        = bench::bestOf(10, "cp '" + file + "' '" + copy + "' && sync '" + copy + "'") - std::max(0.0, startup);
    std::remove(copy.c_str());

    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    std::printf("vault file %.1f MiB, peak memory %.1f MiB\n",
        static_cast<double>(QFileInfo(fixture().path).size()) / 1048576.0,
        static_cast<double>(usage.ru_maxrss) / 1024.0);

    bench::printMs("vault-open-10k", open);
    bench::printMs("vault-reload-10k", reload);
    bench::printMs("vault-reload-10k-cold", cold);
    bench::printMs("vault-save-10k", save);
    bench::printMs("vault-save-10k-cp", cp);
    bench::printMs("vault-save-10k-cp-sync", cpSync);
    bench::printRatio("vault-reload-10k", reload, open);
    bench::printRatio("vault-save-10k", save, cp);
    return 0;
}
