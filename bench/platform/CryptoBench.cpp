// Master-password derivation against the bare library call (and openssl's
// command beside it), and sealing of one payload against OpenSSL's own
// command-line figures on the same machine.
#include "BenchSupport.h"

#include "vault/Sealing.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <sstream>

using namespace pellum;

namespace {

const Bytes kSalt { 0x00 };
const QString kAad = QStringLiteral("pellum.aad.item.v1:9f1c2a9e-5b7d-4c3e-8a21-6d0e4f7b3c58:note");

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i + 1);
    return k;
}

void BM_Pbkdf2(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pbkdf2(QStringLiteral("x"), kSalt, kMasterPasswordRounds));
}
BENCHMARK(BM_Pbkdf2)->Unit(benchmark::kMillisecond)->Iterations(3);

const QByteArray kPayload(16384, 'n');

void BM_Seal16k(benchmark::State &state)
{
    const auto key = benchKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(sealBytes(kPayload, key, kAad));
}
BENCHMARK(BM_Seal16k)->Unit(benchmark::kMicrosecond);

void BM_Open16k(benchmark::State &state)
{
    const auto key = benchKey();
    const QByteArray sealed = sealBytes(kPayload, key, kAad);
    for (auto _ : state)
        benchmark::DoNotOptimize(unseal(sealed, key, kAad));
}
BENCHMARK(BM_Open16k)->Unit(benchmark::kMicrosecond);

// Milliseconds per 16 KiB block from `openssl speed -aead` (each block
// sealed whole with its own tag, as ours is); its figure is in
// thousands of bytes per second. It divides by wall-clock time, as ours is
// timed, not by its CPU time, which leaves out the time a loaded machine
// takes the processor away.
double opensslGcm16k()
{
    std::string out;
    if (bench::timeCommand("openssl speed -elapsed -aead -evp aes-256-gcm -bytes 16384 -seconds 1 2>/dev/null", &out) < 0)
        return -1;
    std::istringstream lines(out);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.rfind("AES-256-GCM", 0) == 0 || line.rfind("aes-256-gcm", 0) == 0)
            last = line;
    if (last.empty())
        return -1;
    const auto pos = last.find_last_of(' ');
    std::string figure = last.substr(pos + 1);
    if (!figure.empty() && figure.back() == 'k')
        figure.pop_back();
    const double kbPerSecond = std::atof(figure.c_str());
    return kbPerSecond > 0 ? 16384.0 / (kbPerSecond * 1000.0) * 1000.0 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    auto results = bench::runAll(argc, argv);
    const double openMs = results["BM_Open16k"];

    // Process start-up of the openssl command is measured alone (its median)
    // and taken off; a difference that is not positive fails the figure.
    const double startup = bench::startupMs("openssl version");
    // Our derivation against the bare library call it makes
    // (PKCS5_PBKDF2_HMAC with the same password, salt and rounds), in turn
    // on one thread pinned to one processor, so that neither gets a core
    // the other did not; the medians are compared and both keys must agree.
    // openssl's own command is timed beside it as a tool's figure.
    const QByteArray password = QStringLiteral("x").normalized(QString::NormalizationForm_C).toUtf8();
    SymmetricKey oursKey(32);
    SymmetricKey bareKey(32);
    bench::Interleaved kdf;
    {
        bench::OneProcessor one;
        kdf = bench::interleave(
            "kdf-pbkdf2", 7,
            [&] {
                return bench::wallMs([&] {
                    oursKey = pbkdf2(QStringLiteral("x"), kSalt, kMasterPasswordRounds);
                    return true;
                });
            },
            [&] {
                return bench::wallMs([&] {
                    return PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), kSalt.data(),
                               static_cast<int>(kSalt.size()), static_cast<int>(kMasterPasswordRounds), EVP_sha256(),
                               32, bareKey.data())
                        == 1;
                });
            });
    }
    if (!std::equal(oursKey.data(), oursKey.data() + 32, bareKey.data()))
        bench::fail("kdf-pbkdf2: our key and the library's differ");
    std::vector<double> opensslRuns;
    for (int i = 0; i < 3; ++i) {
        const double theirs = bench::lessStartup("kdf-pbkdf2-openssl",
            bench::timeCommand("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:x "
                               "-kdfopt hexsalt:00 -kdfopt iter:600000 PBKDF2 >/dev/null"),
            startup);
        if (theirs < 0)
            break;
        opensslRuns.push_back(theirs);
    }
    const double opensslKdf = opensslRuns.size() == 3 ? bench::median(opensslRuns) : -1;
    // Seals for about a second and openssl's own second of the same cipher
    // on the same block size, in turn; the medians are compared.
    const auto key = benchKey();
    const bench::Interleaved seal = bench::interleave(
        "seal-16k", 7,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            const auto until = start + std::chrono::seconds(1);
            long calls = 0;
            auto now = start;
            while (now < until) {
                for (int i = 0; i < 100; ++i)
                    benchmark::DoNotOptimize(sealBytes(kPayload, key, kAad));
                calls += 100;
                now = std::chrono::steady_clock::now();
            }
            return std::chrono::duration<double, std::milli>(now - start).count() / static_cast<double>(calls);
        },
        [] { return opensslGcm16k(); });
    const double opensslSeal = seal.baseline;
    std::printf("seal 16 KiB: %.2f us; openssl speed %.2f us (medians of 7 rounds in turn)\n", seal.ours * 1000,
        seal.baseline * 1000);

    bench::printMs("kdf-pbkdf2", kdf.ours);
    bench::printMs("kdf-pbkdf2-bare", kdf.baseline);
    bench::printMs("kdf-pbkdf2-openssl", opensslKdf);
    bench::printMs("seal-16k", seal.ours);
    bench::printMs("open-16k", openMs);
    bench::printMs("seal-16k-openssl", opensslSeal);
    bench::printRatio("kdf-pbkdf2", kdf);
    bench::printRatio("seal-16k", seal);
    return pellum::bench::finish();
}
