// A vault of 10 000 notes of about 2 KiB each: loading the file and
// rebuilding the decrypted lists against opening the same 10 000 items
// alone, one durable atomic save against dd writing the same bytes with
// fsync, each pair interleaved and compared by its medians; and the peak
// memory of a process that only loads and opens the vault.
#include "BenchSupport.h"

#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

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
                { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, i, false });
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

bool openAll()
{
    auto &f = fixture();
    for (const auto &item : f.items)
        benchmark::DoNotOptimize(unseal(item.payload, f.key, itemAssociatedData(item.id, item.kind)));
    return true;
}

bool loadAndOpen()
{
    auto &f = fixture();
    LocalStore store(f.path);
    Vault vault(store, f.key);
    return vault.notes().size() == static_cast<std::size_t>(kItems);
}

// One load and rebuild in memory the process has not used yet: what the
// first unlock after start costs, page faults included.
double coldLoadReload()
{
    return bench::wallMs(loadAndOpen);
}

// The process that measures the peak memory of an open vault: loads the
// file, opens the vault and prints its peak resident size in KiB.
int openOnly(const char *path)
{
    LocalStore store(QString::fromLocal8Bit(path));
    Vault vault(store, benchKey());
    if (vault.notes().size() != static_cast<std::size_t>(kItems))
        return 1;
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--open-only")
        return openOnly(argv[2]);
    benchmark::Initialize(&argc, argv);
    fixture();
    const double cold = coldLoadReload();

    // The allocator as the application runs it. Ours as shipped (its item
    // opening spreads over the thread pool) and on one processor, against
    // the items opened one after the other.
    const auto reload = bench::interleaveThreaded(
        "vault-reload-10k", 9, [] { return bench::wallMs(loadAndOpen); }, [] { return bench::wallMs(openAll); });

    // Our save against dd writing the same bytes durably; dd's own start-up
    // (dd copying an empty input to /dev/null, timed in the same round) is
    // taken off its time, and a difference that is not positive fails the
    // figure. The start-up is never timed on the copy itself: truncating the
    // copy of the last run and committing that would take real work of dd's
    // off its time.
    const std::string file = QFile::encodeName(fixture().path).toStdString();
    const std::string copy = file + ".copy";
    LocalStore store(fixture().path);
    const auto save = bench::interleave(
        "vault-save-10k", 9,
        [&] {
            return bench::wallMs([&] {
                store.save();
                return true;
            });
        },
        [&] {
            const double idle = bench::timeCommand("dd if=/dev/null of=/dev/null status=none");
            const double dd = bench::timeCommand(
                "dd if=" + quoted(file) + " of=" + quoted(copy) + " bs=1M conv=fsync status=none");
            return bench::lessStartup("vault-save-10k", dd, idle);
        });
    std::remove(copy.c_str());

    // Peak memory of a process that loads and opens the vault, and nothing else.
    std::string out;
    const std::string self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).toStdString();
    const double rssKiB = bench::timeCommand(quoted(self) + " --open-only " + quoted(file), &out) < 0
        ? -1.0
        : std::atof(out.c_str());

    std::printf("vault file %.1f MiB\n", static_cast<double>(QFileInfo(fixture().path).size()) / 1048576.0);
    bench::printMs("vault-open-10k", reload.shipped.baseline);
    bench::printMs("vault-reload-10k", reload.shipped.ours);
    bench::printMs("vault-reload-10k-cold", cold);
    bench::printMs("vault-save-10k", save.ours);
    bench::printMs("vault-save-10k-dd-fsync", save.baseline);
    bench::printThreaded("vault-reload-10k", reload);
    bench::printRatio("vault-save-10k", save);
    bench::printFigure("mib", "vault-rss-10k", rssKiB > 0 ? rssKiB / 1024.0 : -1.0);
    return pellum::bench::finish();
}
