// Site keys of 10 000 normalised hosts against libpsl's registrable domain
// of the same hosts (the keys compared, then interleaved rounds, ratio of
// medians), and grouping 10 000 password entries into list rows.

#include "BenchSupport.h"

#include "passwords/PasswordGroups.h"
#include "vault/PasswordSite.h"

#include <QCoreApplication>

#include <libpsl.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace pellum;

namespace {

const char *kNames[] = { "posta", "banka", "kitap", "oyun", "haber", "market", "okul", "belediye", "sigorta",
    "kargo", "forum", "blog", "bulut", "muzik", "film", "spor", "hava", "yemek", "seyahat", "magaza" };
const char *kSuffixes[] = { "com", "com.tr", "net", "org", "gen.tr", "k12.tr", "bel.tr", "co.uk", "de", "io",
    "github.io", "herokuapp.com", "blogspot.com", "org.tr", "edu.tr", "jp", "ne.jp", "gov.tr", "app", "fr" };
const char *kFronts[] = { "", "www.", "m.", "mail.", "giris.", "api.eu.", "a.b.c." };

// The fixed seed makes repeated calls return the same hosts, so separate calls in the benchmarks
// and in main work on equal input. Adding or removing a draw changes the hosts after it.
std::vector<QString> hosts(std::size_t count)
{
    std::mt19937 random(42);
    std::vector<QString> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        QString host = QString::fromLatin1(kFronts[random() % std::size(kFronts)])
            + QString::fromLatin1(kNames[random() % std::size(kNames)]) + QString::number(random() % 500) + u'.'
            + QString::fromLatin1(kSuffixes[random() % std::size(kSuffixes)]);
        // A host that does not normalise is kept as built, so the result has exactly count
        // elements, which entries() relies on when it indexes by entry number.
        out.push_back(PasswordSite::normalizeHost(host).value_or(host));
    }
    return out;
}

// Draws from its own generator, apart from the one in hosts(), so a change to the entry fields
// leaves the hosts as they were. About seven entries in ten get a URL and one in twenty is marked
// for review.
std::vector<PasswordEntry> entries(std::size_t count)
{
    const char *titles[] = { "Çiçekçi", "İş Bankası", "ılık su", "Şehir Hatları", "Öğrenci İşleri", "Ücret",
        "Gazete", "Ağ Yöneticisi", "Kütüphane", "Ödeme" };
    std::mt19937 random(7);
    const auto host = hosts(count);
    std::vector<PasswordEntry> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        PasswordEntry e;
        // Padded with zeros to eight digits, so 42 becomes 00000042 and the ids sort as text in
        // the order they were made.
        e.id = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        e.payload.title = QString::fromUtf8(titles[random() % std::size(titles)]) + u' ' + QString::number(random() % 900);
        e.payload.username = QStringLiteral("kullanici%1").arg(random() % 50);
        if (random() % 10 < 7)
            e.payload.url = QStringLiteral("https://") + host[i] + QStringLiteral("/giris");
        e.payload.needsReview = random() % 20 == 0;
        out.push_back(std::move(e));
    }
    return out;
}

// Takes a copy, so sorting leaves the caller's samples in round order. The list must not be empty;
// with 31 samples the result is element 15 after sorting, the true middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The result of f is dropped, so callers add it to a variable outside the lambda to keep the
// measured work in use.
template <typename F>
double timeMs(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Loaded once, on the first call, and kept until the process ends. In main the key comparison
// makes that call, so the timed rounds there do not include loading the list.
const psl_ctx_t *publicSuffixes()
{
    static const psl_ctx_t *psl = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return psl;
}

std::size_t ourSiteKeys(const std::vector<QString> &hosts)
{
    std::size_t total = 0;
    for (const QString &h : hosts)
        total += static_cast<std::size_t>(PasswordSite::registrableDomain(h).size());
    return total;
}

// The registrable domain is a pointer into the host string itself, so nothing is copied or freed
// here. A host without one gives null and adds nothing to the total.
std::size_t pslSiteKeys(const std::vector<std::string> &hosts)
{
    std::size_t total = 0;
    for (const std::string &h : hosts)
        if (const char *key = psl_registrable_domain(publicSuffixes(), h.c_str()))
            total += std::char_traits<char>::length(key);
    return total;
}

std::size_t groupRows(const std::vector<PasswordEntry> &all)
{
    const auto groups = PasswordGroups::build(all);
    return PasswordGroups::rows(groups, {}).size();
}

void BM_SiteKey10kOurs(benchmark::State &state)
{
    const auto h = hosts(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ourSiteKeys(h));
}
BENCHMARK(BM_SiteKey10kOurs)->Unit(benchmark::kMillisecond);

void BM_SiteKey10kLibpsl(benchmark::State &state)
{
    // Converted before the loop, so the time holds only libpsl's lookups and not the change from
    // UTF-16 to UTF-8.
    std::vector<std::string> h;
    for (const QString &s : hosts(10000))
        h.push_back(s.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(pslSiteKeys(h));
}
BENCHMARK(BM_SiteKey10kLibpsl)->Unit(benchmark::kMillisecond);

void BM_PasswordGroups10k(benchmark::State &state)
{
    const auto all = entries(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(groupRows(all));
}
BENCHMARK(BM_PasswordGroups10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pellum::bench::runAll(argc, argv);

    // Interleaved rounds over the same hosts; the ratio of the medians.
    const auto h = hosts(10000);
    // Kept in step with h: index i is the same host in both lists.
    std::vector<std::string> utf8;
    for (const QString &s : h)
        utf8.push_back(s.toStdString());
    // The two must give the same key for every host.
    int differences = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const char *theirs = psl_registrable_domain(publicSuffixes(), utf8[i].c_str());
        const QString key = PasswordSite::registrableDomain(h[i]);
        // A null from libpsl counts as a difference whatever our key is. All differences are
        // counted, but only the first five are printed.
        if (theirs && key == QString::fromUtf8(theirs))
            continue;
        if (++differences <= 5)
            std::fprintf(stderr, "site-key-10k: %s: ours %s, libpsl %s\n", utf8[i].c_str(), key.toUtf8().constData(),
                theirs ? theirs : "(none)");
    }
    if (differences != 0)
        pellum::bench::fail("site-key-10k: " + std::to_string(differences) + " hosts get another key than libpsl's");
    std::vector<double> ours;
    std::vector<double> baseline;
    std::size_t sink = 0;
    // Both sides run in every round, so a slow spell of the machine tends to fall on both rather
    // than on one.
    for (int round = 0; round < 31; ++round) {
        ours.push_back(timeMs([&] { sink += ourSiteKeys(h); }));
        baseline.push_back(timeMs([&] { sink += pslSiteKeys(utf8); }));
    }
    if (sink == 0)
        pellum::bench::fail("site-key-10k: no keys");
    pellum::bench::printRatio("site-key-10k", median(ours), median(baseline));

    const auto all = entries(10000);
    std::vector<double> grouping;
    for (int round = 0; round < 15; ++round)
        grouping.push_back(timeMs([&] { sink += groupRows(all); }));
    pellum::bench::printMs("password-groups-10k", median(grouping));
    return pellum::bench::finish();
}
