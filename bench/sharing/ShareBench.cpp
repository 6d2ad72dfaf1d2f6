// Wrapping and unwrapping a share key against the same steps written
// straight on OpenSSL, interleaved in one run; and the first publish after
// an unlock with 200 shares of 10 KB (200 unwraps and opens).
#include "BenchSupport.h"

#include "platform/Base64.h"
#include "sharing/ShareCrypto.h"
#include "sharing/ShareManager.h"
#include "sync/APIClient.h"
#include "sync/SessionStore.h"
#include "vault/LocalStore.h"
#include "vault/PurposeLabels.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace pellum;
using namespace pellum::sharing;

namespace {

// Goes into both the derivation info and the authenticated data, so a share key wrapped under this
// id fails to open under another one.
const QString kShare = QStringLiteral("9f1c2a9e-5b7d-4c3e-8a21-6d0e4f7b3c58");
const QString kUser = QStringLiteral("user-1");

// ---- The baseline: the same construction on OpenSSL alone ------------------

void check(bool ok)
{
    // The exception leaves the timed loop and ends in the catch of main, so a failed step cannot
    // count as a fast one.
    if (!ok)
        throw std::runtime_error("OpenSSL step failed");
}

// Turns a 65-byte uncompressed point into a public key object that the caller frees. The builder
// keeps the pointer to the point until OSSL_PARAM_BLD_to_param copies it, so the bytes must stay
// alive up to that call.
EVP_PKEY *publicFrom(const unsigned char *point)
{
    OSSL_PARAM_BLD *b = OSSL_PARAM_BLD_new();
    // A length of 0 makes OpenSSL measure the string itself. prime256v1 is its name for the curve
    // that the key generation below calls P-256; both sides of the agreement must be on the same
    // curve.
    OSSL_PARAM_BLD_push_utf8_string(b, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, point, 65);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(b);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    check(EVP_PKEY_fromdata_init(ctx) > 0 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) > 0);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(b);
    return key;
}

// Own private key and peer public key give the 32-byte shared secret, so the secret buffer must
// hold 32 bytes. Swapping the roles of the two key pairs gives the same bytes, which is what lets
// the member undo a wrap.
void derive(EVP_PKEY *own, EVP_PKEY *peer, unsigned char *secret)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    // Read as the buffer's capacity and overwritten with the length produced, hence the test
    // against 32 afterwards.
    std::size_t n = 32;
    // The last argument of 1 has OpenSSL validate the peer's point before it is used.
    check(EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer_ex(ctx, peer, 1) > 0
        && EVP_PKEY_derive(ctx, secret, &n) > 0 && n == 32);
    EVP_PKEY_CTX_free(ctx);
}

// Stretches the shared secret into a 32-byte AES key. The salt is expected to be exactly 130
// bytes, two points of 65, and out must hold 32.
void hkdf(const unsigned char *secret, const unsigned char *salt, const std::string &info, unsigned char *out)
{
    // Fetched on the first call and kept for the process, so the algorithm lookup does not weigh
    // on later rounds.
    static EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(secret), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char *>(salt), 130),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    check(EVP_KDF_derive(ctx, out, 32, params) > 0);
    EVP_KDF_CTX_free(ctx);
}

// AES-256-GCM over exactly 32 bytes with a 12-byte nonce and a 16-byte tag. One function serves
// both directions: tag is written when encrypting and read when decrypting. A failure comes back
// as false, after the context is freed.
bool gcm(bool encrypt, const unsigned char *key, const unsigned char *nonce, const std::string &aad,
    const unsigned char *in, unsigned char *out, unsigned char *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = (encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce)
                       : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce))
        > 0;
    if (encrypt) {
        // The null output marks the first update as authenticated data, which has to precede the
        // plaintext. It leaves its own length in n; the second update resets n to 32, so out + n
        // is the end of the ciphertext. The tag exists only after the final call.
        ok = ok && EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char *>(aad.data()),
                       static_cast<int>(aad.size())) > 0
            && EVP_EncryptUpdate(ctx, out, &n, in, 32) > 0 && EVP_EncryptFinal_ex(ctx, out + n, &n) > 0
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) > 0;
    } else {
        // The expected tag has to be set before the final call, because that call compares it.
        // Until it succeeds the bytes in out are unauthenticated.
        ok = ok && EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char *>(aad.data()),
                       static_cast<int>(aad.size())) > 0
            && EVP_DecryptUpdate(ctx, out, &n, in, 32) > 0 && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) > 0
            && EVP_DecryptFinal_ex(ctx, out + n, &n) > 0;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Holds what stays the same between runs, the member's key pair, its encoded point and the two
// context strings, so that making them is not timed. aad is built from info and must stay declared
// after it.
struct Baseline {
    EVP_PKEY *member = nullptr;
    unsigned char memberPoint[65] {};
    // The trailing 1 is the key version, the same value that Ours passes to its wrap and unwrap
    // calls.
    std::string info = "pellum.hkdf.share-key.v1:" + kShare.toStdString() + ":1";
    std::string aad = info + ":" + kUser.toStdString();

    Baseline()
    {
        member = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        std::size_t n = 0;
        // An uncompressed P-256 point is one format byte and two 32-byte coordinates: 1 + 32 + 32
        // = 65.
        check(EVP_PKEY_get_octet_string_param(member, OSSL_PKEY_PARAM_PUB_KEY, memberPoint, 65, &n) && n == 65);
    }
    ~Baseline() { EVP_PKEY_free(member); }

    // Wrap for the member, then unwrap as the member; with base64 both ways.
    void run()
    {
        const unsigned char shareKey[32] = { 1, 2, 3 };
        // Layout: ephemeral point at 0 to 64, nonce at 65 to 76, ciphertext at 77 to 108, tag at
        // 109 to 124, 125 bytes in all.
        unsigned char blob[125];
        EVP_PKEY *ephemeral = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        std::size_t n = 0;
        check(EVP_PKEY_get_octet_string_param(ephemeral, OSSL_PKEY_PARAM_PUB_KEY, blob, 65, &n));
        EVP_PKEY *peer = publicFrom(memberPoint);
        unsigned char secret[32], salt[130], key[32];
        derive(ephemeral, peer, secret);
        // The salt is the ephemeral point followed by the member's. The unwrap half below must
        // join them in the same order, or it derives another key and the tag check fails.
        std::copy(blob, blob + 65, salt);
        std::copy(memberPoint, memberPoint + 65, salt + 65);
        hkdf(secret, salt, info, key);
        check(RAND_bytes(blob + 65, 12) == 1);
        check(gcm(true, key, blob + 65, aad, shareKey, blob + 77, blob + 109));
        EVP_PKEY_free(peer);
        EVP_PKEY_free(ephemeral);
        // 125 bytes make 42 groups of three, the last one padded, so 42 × 4 = 168 characters and a
        // terminating NUL.
        unsigned char text[171];
        EVP_EncodeBlock(text, blob, 125);

        unsigned char decoded[129];
        // EVP_DecodeBlock counts the padding as data: 168 / 4 × 3 = 126, one more than the 125
        // real bytes. The extra byte lies past the tag and is not read.
        check(EVP_DecodeBlock(decoded, text, 168) == 126);
        EVP_PKEY *e = publicFrom(decoded);
        derive(member, e, secret);
        std::copy(decoded, decoded + 65, salt);
        std::copy(memberPoint, memberPoint + 65, salt + 65);
        hkdf(secret, salt, info, key);
        unsigned char opened[32];
        check(gcm(false, key, decoded + 65, aad, decoded + 77, opened, decoded + 109));
        EVP_PKEY_free(e);
        benchmark::DoNotOptimize(opened);
    }
};

// Counterpart of Baseline over the application's own functions, with keys made once outside the
// timing. memberText is computed from member, so the order of the fields matters.
struct Ours {
    P256PrivateKey member = ShareCrypto::generate();
    QString memberText = ShareCrypto::publicKeyText(member);
    SymmetricKey shareKey = newShareKey();

    void run()
    {
        const QString wrapped = wrapShareKey(shareKey, memberText, kShare, 1, kUser);
        SymmetricKey opened = unwrapShareKey(wrapped, member, kShare, 1, kUser);
        // The comparison is part of the timed work, and a mismatch ends the run instead of giving
        // a figure.
        if (!(opened == shareKey))
            throw std::runtime_error("the unwrapped share key differs");
        benchmark::DoNotOptimize(opened.data());
    }
};

// Works on its own copy, so the caller's order is kept. Needs at least one value; 21 values give
// index 10, the true middle, while an even count would give the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Mean milliseconds per run over n runs, which spreads the cost of reading the clock over the
// batch. n must be above zero.
template <typename F> double timeBatch(F &f, int n)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f.run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_ShareWrapUnwrap(benchmark::State &state)
{
    Ours ours;
    for (auto _ : state)
        ours.run();
}
BENCHMARK(BM_ShareWrapUnwrap)->Unit(benchmark::kMicrosecond);

void BM_OpenSSLWrapUnwrap(benchmark::State &state)
{
    Baseline baseline;
    for (auto _ : state)
        baseline.run();
}
BENCHMARK(BM_OpenSSLWrapUnwrap)->Unit(benchmark::kMicrosecond);

// ---- First publish after unlock -------------------------------------------

struct PublishFixture {
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client = std::make_shared<APIClient>(
        QUrl(QStringLiteral("http://127.0.0.1:9/")), &network, std::make_shared<InMemorySessionStore>());
    LocalStore store { std::nullopt };
    SymmetricKey dek = newShareKey();

    PublishFixture()
    {
        const P256PrivateKey account = ShareCrypto::generate();
        const QString publicKey = ShareCrypto::publicKeyText(account);
        const platform::SecretBytes scalar = account.scalar();
        QJsonArray shares;
        const QString body(10 * 1024, QLatin1Char('x'));
        for (int i = 0; i < 200; ++i) {
            const QString id = QStringLiteral("share-%1").arg(i);
            // A separate key for each share, wrapped to the account's public key, means that one
            // unwrap cannot serve for several shares.
            const SymmetricKey key = newShareKey();
            sharing::ShareHead head;
            head.id = id;
            head.kind = QStringLiteral("note");
            head.ownerId = kUser;
            head.ownerEmail = QStringLiteral("a@example.org");
            head.role = ShareRole::write;
            head.status = ShareStatus::accepted;
            head.keyVersion = 1;
            head.rev = 1;
            // The id and version 1 given here and to sealSharedContent match those in the head,
            // which travels with the payload.
            head.wrappedKey = wrapShareKey(key, publicKey, id, 1, kUser);
            head.updatedAt = QStringLiteral("2024-01-01T00:00:00.000Z");
            const SharedContent content { QStringLiteral("Not %1").arg(i), body,
                QStringLiteral("2024-01-01T00:00:00.000Z"), QStringLiteral("2024-01-02T00:00:00.000Z"), {} };
            QJsonObject entry;
            entry.insert(QStringLiteral("head"), toJSON(head));
            entry.insert(QStringLiteral("payload"), sealSharedContent(content, key, id, 1));
            shares.append(entry);
        }
        QJsonObject cache;
        cache.insert(QStringLiteral("userId"), kUser);
        cache.insert(QStringLiteral("publicKey"), publicKey);
        // The private key is sealed under its own purpose label and then sealed again as part of
        // the whole cache, under a different one.
        cache.insert(QStringLiteral("wrappedPrivateKey"),
            seal(scalar.span(), dek, QString::fromLatin1(labels::kSharePrivate)));
        cache.insert(QStringLiteral("shares"), shares);
        cache.insert(QStringLiteral("contacts"), QJsonObject());
        store.file.sealedShares = seal(QJsonDocument(cache).toJson(QJsonDocument::Compact), dek,
            QString::fromLatin1(labels::kShareCache));
    }

    // One unlock, its publish included; milliseconds.
    double unlockOnce()
    {
        // A fresh manager for every call, so nothing opened in an earlier round is reused. It is
        // built before the clock starts.
        ShareManager manager(store, [this]() -> std::shared_ptr<SharingAPI> { return client; });
        const auto start = std::chrono::steady_clock::now();
        manager.unlock(dek, kUser);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Runs after the time is taken. The notes must already be there when unlock returns, as
        // nothing here waits for them; of the 200, the first is also tested for being broken.
        if (manager.notes().size() != 200 || manager.notes().front().broken)
            throw std::runtime_error("the shares did not open");
        return ms;
    }
};

void BM_UnlockPublish200(benchmark::State &state)
{
    PublishFixture fixture;
    for (auto _ : state) {
        // Manual time is given in seconds: 25 ms becomes 0.025. It leaves out building the manager
        // and checking the result.
        state.SetIterationTime(fixture.unlockOnce() / 1000.0);
    }
}
BENCHMARK(BM_UnlockPublish200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // A step that fails throws: the run fails, no figure is printed.
    try {
    bench::runAll(argc, argv);

    Ours ours;
    Baseline baseline;
    std::vector<double> oursTimes, baselineTimes;
    // Batches of 50 alternate between the two sides, so a change in machine load falls on both;
    // the medians then drop the outlying rounds.
    for (int round = 0; round < 21; ++round) {
        oursTimes.push_back(timeBatch(ours, 50));
        baselineTimes.push_back(timeBatch(baseline, 50));
    }
    bench::printRatio("share-wrap", median(oursTimes), median(baselineTimes));

    PublishFixture fixture;
    std::vector<double> publish;
    for (int round = 0; round < 11; ++round)
        publish.push_back(fixture.unlockOnce());
    bench::printMs("share-unlock-publish-200", median(publish));
    } catch (const std::exception &e) {
        // Control goes on to finish() after a failure too, so its result is the exit code on both
        // paths.
        bench::fail(std::string("sharing: ") + e.what());
    }
    return pellum::bench::finish();
}
